// Maps the pixels of a 24-bit device-independent bitmap (blue, green, red;
// rows padded to four bytes) through one 256-entry table per colour.
#pragma once

#include <cstddef>

#include "platform/bitmap_records.h"
#include "platform/win_types.h"

// `bits` holds the pixels, or is null when they follow the header at the
// header's own size. `size` is the number of bytes that may be touched at
// `bits`, or at `dib` (header included) when `bits` is null. Rows are counted
// from the height, whichever its sign (bottom-up or top-down). Returns false
// and changes nothing when there is no pixel or the pixels do not fit.
bool MapDibPixels(BITMAPINFOHEADER* dib, BYTE* bits, std::size_t size, const BYTE* red,
                  const BYTE* green, const BYTE* blue);
