// Orientation tag transforms and the automatic page orientation.
#include "printhost/photo_orientation.h"

#include <cstring>
#include <utility>

namespace {
// The stored pixel (x, y) shown at (u, v) of the turned picture, for tags 2..8.
// `w` and `h` are the stored picture's size.
std::pair<int, int> StoredPixel(int orientation, int u, int v, int w, int h) {
    // Tag 6 with a stored picture of 3 x 2 shows one of 2 x 3. Its top left pixel (0, 0) comes
    // from (v, h - 1 - u) = (0, 1), the stored bottom left, which is a quarter turn clockwise.
    switch (orientation) {
        case 2:
            return {w - 1 - u, v};
        case 3:
            return {w - 1 - u, h - 1 - v};
        case 4:
            return {u, h - 1 - v};
        case 5:
            return {v, u};
        case 6:
            return {v, h - 1 - u};
        case 7:
            return {w - 1 - v, h - 1 - u};
        default:
            return {w - 1 - v, u};  // 8
    }
}
}  // namespace

bool ApplyExifOrientation(RgbPicture& picture, int orientation) {
    if (orientation < 2 || orientation > 8) return true;
    const bool swapsSides = orientation >= 5;
    RgbPicture turned;
    int width = swapsSides ? picture.height : picture.width;
    int height = swapsSides ? picture.width : picture.height;
    // The turn needs a second picture, as writing in place would overwrite pixels not yet read.
    // Both are in memory until the move, and on failure the original is unchanged.
    if (!AllocatePicture(turned, width, height)) return false;
    for (int v = 0; v < height; ++v) {
        uint8_t* out = turned.Line(v);
        for (int u = 0; u < width; ++u, out += 3) {
            auto [x, y] = StoredPixel(orientation, u, v, picture.width, picture.height);
            std::memcpy(out, picture.Line(y) + static_cast<std::size_t>(x) * 3, 3);
        }
    }
    picture = std::move(turned);
    return true;
}

PageOrientation ChoosePageOrientation(int pictureWidth, int pictureHeight, int portraitPageWidth,
                                      int portraitPageHeight) {
    // Gives 1 for wide, -1 for tall and 0 for square.
    auto sign = [](int a, int b) { return (a > b) - (a < b); };
    int picture = sign(pictureWidth, pictureHeight);
    int page = sign(portraitPageWidth, portraitPageHeight);
    // A 3000 x 2000 picture gives 1 and a 210 x 297 page -1, so the page is turned.
    return picture != 0 && page != 0 && picture != page ? PageOrientation::Landscape
                                                        : PageOrientation::Portrait;
}
