// The density check of a converted print: four regions of the print, each
// with a level threshold and limits on how many samples per channel reach it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/image_effect.h"

namespace {

struct Region {
    std::int64_t x0, x1, y0, y1;  // dots [x0, x1), lines [y0, y1) from the top
    INT threshold;
};

using Counts = std::int64_t[3];

// Counts per channel the samples of the region, clipped to the print, whose
// value reaches the threshold.
void CountRegion(const PDImage& image, std::int64_t width, std::int64_t height, Region r,
                 Counts counts) {
    counts[0] = counts[1] = counts[2] = 0;
    const std::int64_t x0 = std::clamp<std::int64_t>(r.x0, 0, width);
    const std::int64_t x1 = std::clamp<std::int64_t>(r.x1, 0, width);
    const std::int64_t y0 = std::clamp<std::int64_t>(r.y0, 0, height);
    const std::int64_t y1 = std::clamp<std::int64_t>(r.y1, 0, height);
    for (std::int64_t y = y0; y < y1; ++y) {
        const BYTE* line = image.Line(static_cast<LONG>(y));
        for (std::int64_t x = x0; x < x1; ++x) {
            WORD pixel[3];
            std::memcpy(pixel, line + 6 * x, sizeof pixel);
            for (int c = 0; c < 3; ++c) counts[c] += pixel[c] >= r.threshold;
        }
    }
}

bool Usable(const PDImage& image, std::int64_t width, std::int64_t height) {
    std::int64_t stride = image.stride < 0 ? -std::int64_t{image.stride} : image.stride;
    return image.bits != nullptr && width > 0 && height > 0 && stride >= 6 * width;
}

}  // namespace

BOOL CImageEffect35::CheckDensity(const PDImage& image16, const INT limits[76]) {
    const INT* J = limits;
    const std::int64_t width = std::int64_t{image16.rect.right} - image16.rect.left;
    const std::int64_t height = std::int64_t{image16.rect.bottom} - image16.rect.top;
    Counts n1{}, n2{}, n3{}, n4{};
    // A print without usable samples has nothing to count.
    if (Usable(image16, width, height)) {
        CountRegion(image16, width, height, {0, J[0], 0, height, J[3]}, n1);
        CountRegion(image16, width, height, {J[1], width, 0, height, J[7]}, n2);
        CountRegion(image16, width, height, {J[0], J[1], J[2], height, J[11]}, n3);
        CountRegion(image16, width, height, {J[0], J[1], 0, J[2], J[15]}, n4);
    }
    for (int c = 0; c < 3; ++c) {
        const bool fails = (n1[c] >= J[4] && (n1[c] >= J[5] || n3[c] >= J[14] || n4[c] >= J[18])) ||
                           (n2[c] >= J[8] && (n2[c] >= J[9] || n3[c] >= J[14] || n4[c] >= J[18])) ||
                           (n3[c] >= J[12] && (n3[c] >= J[13] || n1[c] >= J[6] || n2[c] >= J[10] ||
                                               n4[c] >= J[18])) ||
                           (n4[c] >= J[16] &&
                            (n4[c] >= J[17] || n1[c] >= J[6] || n2[c] >= J[10] || n3[c] >= J[14]));
        if (fails) return kFalse;
    }
    return kTrue;
}
