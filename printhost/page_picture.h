// The picture of one printed page: a photo brought to the page's size in
// pixels, and its transfer into the engine's 24-bit page surface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "printhost/photo_picture.h"
#include "printhost/photo_resample.h"

enum class PageFit {
    Fill,  // scale until the page is covered, cut off what lies beyond, centred
    Fit,   // scale until the photo touches the page's sides, centred on white
};

// Where the photo's window lands on a page of pageWidth x pageHeight.
struct PagePlacement {
    SourceWindow window;
    PixelRect target;
};
PagePlacement PlacePhoto(int photoWidth, int photoHeight, int pageWidth, int pageHeight,
                         PageFit fit);
// The placement drawn at `scalePercent` of its size about the page's centre:
// white around it when smaller, the parts beyond the page cut off when larger.
PagePlacement ScalePlacement(const PagePlacement& placement, int pageWidth, int pageHeight,
                             int scalePercent);

// The page picture of pageWidth x pageHeight pixels. A photo of exactly that
// size is taken over unchanged; any other is resampled as `fit` says. Throws
// std::invalid_argument for an empty photo or page and std::bad_alloc when
// memory is short.
RgbPicture MakePagePicture(const RgbPicture& photo, int pageWidth, int pageHeight, PageFit fit,
                           int scalePercent = 100);
// The same, taking over the photo's memory when it is the page picture as it
// is (no copy of a page is made); the photo is left empty or unchanged.
RgbPicture MakePagePicture(RgbPicture&& photo, int pageWidth, int pageHeight, PageFit fit,
                           int scalePercent = 100);

// Writes the page picture as blue-green-red pixels into a surface whose top
// line starts at `topLine` and whose next line lies `stride` bytes further
// (negative for the engine's bottom-up bitmaps). Each line needs room for
// page.width * 3 bytes; padding bytes beyond are left alone.
void WritePageSurface(const RgbPicture& page, uint8_t* topLine, std::ptrdiff_t stride);

// Swaps red and blue of every pixel in place: the picture's own lines are
// then the blue-green-red lines WritePageSurface would write, top line first,
// page.width * 3 bytes apart.
void TurnIntoPageSurface(RgbPicture& page);
