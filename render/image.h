// The rendering driver's image record: pixel memory, a signed stride and the
// image's rectangle in page coordinates.
//
// A positive stride means the lines are stored bottom-up: the top line is the
// last in memory, at bits + (height - 1) * stride. A negative stride means the
// top line is stored first, at bits. Pixels are blue, green, red: three bytes
// (8-bit images) or three unsigned 16-bit samples (16-bit images).
#pragma once

#include <cstddef>

#include "platform/memory/large_block.h"
#include "platform/win_types.h"

struct PDImage {
    BYTE* bits = nullptr;
    LONG stride = 0;
    RECTL rect{0, 0, 0, 0};
    LargeBlock owned;  // set when the record owns its pixels

    LONG Width() const { return rect.right - rect.left; }
    LONG Height() const { return rect.bottom - rect.top; }
    bool Empty() const { return bits == nullptr; }

    // Start of line `y` counted from the top of the image.
    BYTE* Line(LONG y) const {
        std::ptrdiff_t stored = stride > 0 ? static_cast<std::ptrdiff_t>(Height() - 1 - y) : y;
        std::ptrdiff_t step = stride > 0 ? stride : -static_cast<std::ptrdiff_t>(stride);
        return bits + stored * step;
    }

    void Free() {
        owned.reset();
        bits = nullptr;
        stride = 0;
        rect = RECTL{0, 0, 0, 0};
    }
};

// Allocates an image of the rectangle with lines of exactly width x
// bytesPerPixel bytes, every byte set to `fill`; the stride takes the sign of
// `strideSign`. False (and an empty image) when the memory cannot be had or
// the rectangle is empty.
bool AllocateImage(PDImage& image, const RECTL& rect, int bytesPerPixel, LONG strideSign,
                   BYTE fill);

// The same without the fill, for an image every byte of which is written
// before it is read: no page of it is touched until then.
bool AllocateImageUnfilled(PDImage& image, const RECTL& rect, int bytesPerPixel, LONG strideSign);

// An 8-bit print of the rectangle, every byte set to `fill`, in a block with
// room for its own 16-bit conversion: the 8-bit lines take the second half
// of the block, in the order the 16-bit lines take the whole. Converted in
// that order, each 16-bit line overwrites only 8-bit lines already read, so
// the print needs no second block (see TakeSheetFor16). The half left for
// the 16-bit lines is not touched before they are written.
bool AllocateSheet(PDImage& image, const RECTL& rect, LONG strideSign, BYTE fill);

// When `sheet` was made by AllocateSheet, makes `image16` its 16-bit print
// over the same block, owning it (`sheet` still points into it, no longer
// owning it), and returns true. False, with both left as they were, for any
// other 8-bit print.
bool TakeSheetFor16(PDImage& sheet, PDImage& image16);

// Whether the lines of `image8` lie in the block of `image16` as
// AllocateSheet places them.
bool SharesSheetBlock(const PDImage& image8, const PDImage& image16);
