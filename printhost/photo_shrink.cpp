/*
 * Works out by how much a photo may be shrunk while it is decoded, from the scale at which the
 * page would draw it.
 */
#include "printhost/photo_shrink.h"

#include <algorithm>
#include <utility>

namespace {
constexpr int kLargestShrink = 8;
}

int ShrinkFactor(int width, int height, const PageNeed& need) {
    if (need.width <= 0 || need.height <= 0 || width <= 0 || height <= 0) return 1;
    int pageWidth = need.width, pageHeight = need.height;
    if (need.eitherWay && (width > height) != (pageWidth > pageHeight) && width != height) {
        std::swap(pageWidth, pageHeight);
    }
    // Page pixels for each photo pixel, as the placement draws it.
    const double across = double(pageWidth) / width, down = double(pageHeight) / height;
    const double drawn =
        (need.fit == PageFit::Fill ? std::max(across, down) : std::min(across, down)) *
        std::max(need.scalePercent, 1) / 100.0;
    int factor = 1;
    while (factor < kLargestShrink && drawn * factor * 2 <= 1.0) factor *= 2;
    return factor;
}
