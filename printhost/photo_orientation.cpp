// Orientation tag transforms and the automatic page orientation.
#include "printhost/photo_orientation.h"

#include <cstring>
#include <utility>

namespace {
// The stored pixel (x, y) shown at (u, v) of the turned picture, for tags 2..8.
// `w` and `h` are the stored picture's size.
std::pair<int, int> StoredPixel(int orientation, int u, int v, int w, int h) {
    // For tags 5 to 8 the turned picture is h wide and w high, so u stays below h and v below w.
    // Tag 6 on a 2 x 3 picture: the shown corner (0, 0) comes from the stored (0, 2).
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
        case 8:
            return {w - 1 - v, u};
        default:
            return {u, v};
    }
}

bool SwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// The quarter turns 6 and 8 undo each other; the other tags undo themselves.
int Inverse(int orientation) {
    return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}
}  // namespace

std::pair<int, int> ShownPixel(int orientation, int x, int y, int width, int height) {
    const bool swaps = SwapsSides(orientation);
    // Stored to shown is the inverse tag's shown-to-stored mapping, taken on the turned picture,
    // hence the exchanged sides. Tag 6 on 2 x 3: stored (0, 2) goes through tag 8 on 3 x 2 and
    // gives (0, 0).
    return StoredPixel(Inverse(orientation), x, y, swaps ? height : width, swaps ? width : height);
}

int ComposeOrientations(int first, int then) {
    // Compared on a picture of unequal sides, whose every pixel tells the
    // eight transforms apart.
    constexpr int kWidth = 2, kHeight = 3;
    const bool firstSwaps = SwapsSides(first);
    const int middleWidth = firstSwaps ? kHeight : kWidth;
    const int middleHeight = firstSwaps ? kWidth : kHeight;
    // Two exchanges of the sides cancel out, so the result swaps only when exactly one of the tags
    // does.
    const bool bothSwap = firstSwaps != SwapsSides(then);
    const int shownWidth = bothSwap ? kHeight : kWidth, shownHeight = bothSwap ? kWidth : kHeight;
    for (int candidate = 1; candidate <= 8; ++candidate) {
        if (SwapsSides(candidate) != bothSwap) continue;
        bool same = true;
        for (int v = 0; v < shownHeight && same; ++v) {
            for (int u = 0; u < shownWidth && same; ++u) {
                // Works back from shown to stored, so `then` is looked up before `first`. For 6
                // and 6 the shown (0, 0) comes from middle (0, 1) and stored (1, 2), as candidate
                // 3 gives it.
                auto [mu, mv] = StoredPixel(then, u, v, middleWidth, middleHeight);
                same = StoredPixel(first, mu, mv, kWidth, kHeight) ==
                       StoredPixel(candidate, u, v, kWidth, kHeight);
            }
        }
        if (same) return candidate;
    }
    return 1;
}

bool ApplyExifOrientation(RgbPicture& picture, int orientation) {
    if (orientation < 2 || orientation > 8) return true;
    const bool swapsSides = orientation >= 5;
    RgbPicture turned;
    int width = swapsSides ? picture.height : picture.width;
    int height = swapsSides ? picture.width : picture.height;
    if (!AllocatePicture(turned, width, height)) return false;
    for (int v = 0; v < height; ++v) {
        uint8_t* out = turned.Line(v);
        for (int u = 0; u < width; ++u, out += 3) {
            auto [x, y] = StoredPixel(orientation, u, v, picture.width, picture.height);
            std::memcpy(out, picture.Line(y) + static_cast<std::size_t>(x) * 3, 3);
        }
    }
    // Replaced only once the copy is full, so a failed allocation leaves the caller's picture as
    // it was.
    picture = std::move(turned);
    return true;
}

PageOrientation ChoosePageOrientation(int pictureWidth, int pictureHeight, int portraitPageWidth,
                                      int portraitPageHeight) {
    auto sign = [](int a, int b) { return (a > b) - (a < b); };
    int picture = sign(pictureWidth, pictureHeight);
    int page = sign(portraitPageWidth, portraitPageHeight);
    // A 3000 x 2000 picture (1) on a 210 x 297 page (-1) gives landscape; equal sides give 0 and
    // so portrait.
    return picture != 0 && page != 0 && picture != page ? PageOrientation::Landscape
                                                        : PageOrientation::Portrait;
}
