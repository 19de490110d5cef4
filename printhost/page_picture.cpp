// Page geometry (fill or fit), the page picture and the page surface writer.
#include "printhost/page_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

// Brings a photo to page size in two stages, geometry first and pixels after. PlacePhoto pairs a
// fractional window of the photo with a whole-pixel rectangle on the page, ScalePlacement resizes
// that pair about the page's centre, and MakePagePicture paints a white page and passes both to
// ResampleInto. The geometry functions divide by the sizes they are given without checking them;
// MakePagePicture turns away zero and negative values before it calls them. The finished page then
// has red and blue exchanged, either into a surface or in place.
PagePlacement PlacePhoto(int photoWidth, int photoHeight, int pageWidth, int pageHeight,
                         PageFit fit) {
    PagePlacement placement;
    // Whether the photo is wider than the page in proportion, compared exactly.
    const bool wider =
        std::int64_t(photoWidth) * pageHeight > std::int64_t(pageWidth) * photoHeight;
    if (fit == PageFit::Fill) {
        placement.target = {0, 0, pageWidth, pageHeight};
        SourceWindow& w = placement.window;
        if (wider) {  // full height, the sides cut off
            w.height = photoHeight;
            // The window gets the page's aspect. A 6000 x 4000 photo on a 4000 x 6000 page keeps
            // 4000 * 4000 / 6000 = 2666.7 columns, and half of the remaining 3333.3 is cut from
            // each side.
            w.width = double(pageWidth) * photoHeight / pageHeight;
        } else {
            w.width = photoWidth;
            w.height = double(pageHeight) * photoWidth / pageWidth;
        }
        w.left = (photoWidth - w.width) / 2;
        w.top = (photoHeight - w.height) / 2;
        return placement;
    }
    placement.window = {0, 0, double(photoWidth), double(photoHeight)};
    PixelRect& t = placement.target;
    if (wider) {  // full width, white above and below
        t.width = pageWidth;
        t.height = static_cast<int>(std::lround(double(photoHeight) * pageWidth / photoWidth));
    } else {
        t.height = pageHeight;
        t.width = static_cast<int>(std::lround(double(photoWidth) * pageHeight / photoHeight));
    }
    // Rounding can reach 0: a 10000 x 1 photo fitted to a 1000 x 1000 page gives lround(0.1) rows,
    // and the clamp keeps one.
    t.width = std::clamp(t.width, 1, pageWidth);
    t.height = std::clamp(t.height, 1, pageHeight);
    t.left = (pageWidth - t.width) / 2;
    t.top = (pageHeight - t.height) / 2;
    return placement;
}

PagePlacement ScalePlacement(const PagePlacement& placement, int pageWidth, int pageHeight,
                             int scalePercent) {
    if (scalePercent == 100) return placement;
    const PixelRect& t = placement.target;
    const SourceWindow& w = placement.window;
    const double scale = scalePercent / 100.0;
    // The exact edges stay in doubles, so that the window can later make up for what rounding and
    // clipping do to the target.
    const double width = t.width * scale, height = t.height * scale;
    const double left = (pageWidth - width) / 2, top = (pageHeight - height) / 2;
    PagePlacement scaled;
    const int x0 = std::clamp(int(std::lround(left)), 0, pageWidth - 1);
    const int y0 = std::clamp(int(std::lround(top)), 0, pageHeight - 1);
    // As x0 is at most pageWidth - 1, the lower bound x0 + 1 never passes the upper one, which
    // std::clamp requires, and at least one column is left.
    const int x1 = std::clamp(int(std::lround(left + width)), x0 + 1, pageWidth);
    const int y1 = std::clamp(int(std::lround(top + height)), y0 + 1, pageHeight);
    scaled.target = {x0, y0, x1 - x0, y1 - y0};
    // The part of the window that the clipped rectangle shows.
    scaled.window.left = w.left + (x0 - left) * w.width / width;
    scaled.window.top = w.top + (y0 - top) * w.height / height;
    // At 200 percent, a target as wide as a 1000-pixel page has left = -500 and width = 2000.
    // Clipped to 0..1000, it shows half of the window's width, starting a quarter of the way in.
    scaled.window.width = (x1 - x0) * w.width / width;
    scaled.window.height = (y1 - y0) * w.height / height;
    return scaled;
}

RgbPicture MakePagePicture(const RgbPicture& photo, int pageWidth, int pageHeight, PageFit fit,
                           int scalePercent) {
    if (photo.width <= 0 || photo.height <= 0 || pageWidth <= 0 || pageHeight <= 0 ||
        scalePercent <= 0) {
        throw std::invalid_argument("empty photo or page");
    }
    if (photo.width == pageWidth && photo.height == pageHeight && scalePercent == 100) return photo;
    RgbPicture page;
    page.width = pageWidth;
    page.height = pageHeight;
    page.rgb.assign(std::size_t(pageWidth) * pageHeight * 3, 0xFF);
    PagePlacement placement =
        ScalePlacement(PlacePhoto(photo.width, photo.height, pageWidth, pageHeight, fit), pageWidth,
                       pageHeight, scalePercent);
    ResampleInto(photo, placement.window, page, placement.target);
    return page;
}

RgbPicture MakePagePicture(RgbPicture&& photo, int pageWidth, int pageHeight, PageFit fit,
                           int scalePercent) {
    // The page size is tested here too, so that an empty photo for an empty page goes on to the
    // other overload and throws there.
    if (photo.width == pageWidth && photo.height == pageHeight && scalePercent == 100 &&
        pageWidth > 0 && pageHeight > 0) {
        return std::move(photo);
    }
    return MakePagePicture(static_cast<const RgbPicture&>(photo), pageWidth, pageHeight, fit,
                           scalePercent);
}

void WritePageSurface(const RgbPicture& page, uint8_t* topLine, std::ptrdiff_t stride) {
    for (int y = 0; y < page.height; ++y) {
        const uint8_t* in = page.Line(y);
        // The product is signed, so a negative stride steps to lower addresses from the top line.
        uint8_t* out = topLine + y * stride;
        for (int x = 0; x < page.width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
}

void TurnIntoPageSurface(RgbPicture& page) {
    uint8_t* pixel = page.rgb.data();
    const std::size_t pixels = page.rgb.size() / 3;
    for (std::size_t i = 0; i < pixels; ++i, pixel += 3) std::swap(pixel[0], pixel[2]);
}
