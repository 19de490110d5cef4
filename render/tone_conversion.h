// The 8-to-16-bit conversion of a print that gives the 8-bit print's memory
// back as it goes.
#pragma once

#include "platform/win_types.h"
#include "render/image.h"

struct CEffectParams;

// CImageEffect35::ConvertTo16, and as the lines of `image8` are converted
// their memory pages are handed back to the system: the 8-bit and the 16-bit
// print are never resident whole at the same time. `image8`'s pixels must
// not be read afterwards (its memory reads as zeros); it is meant for a print
// that is freed right after.
BOOL ConvertTo16Consuming(const PDImage& image8, PDImage& image16, const CEffectParams& params);
