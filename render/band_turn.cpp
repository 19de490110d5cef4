#include "render/band_turn.h"

#include <algorithm>
#include <cstring>

namespace {
// Square tiles keep both the read and the write side in cache.
constexpr LONG kTile = 64;
}  // namespace

bool TurnBandClockwise(const PDImage& band, PDImage& turned) {
    LONG width = band.Width(), height = band.Height();
    if (!AllocateImage(turned, RECTL{0, 0, height, width}, 3, band.stride, 0)) return false;
    for (LONG j0 = 0; j0 < width; j0 += kTile) {
        LONG j1 = std::min(width, j0 + kTile);
        for (LONG i0 = 0; i0 < height; i0 += kTile) {
            LONG i1 = std::min(height, i0 + kTile);
            for (LONG j = j0; j < j1; ++j) {
                BYTE* out = turned.Line(j);
                for (LONG i = i0; i < i1; ++i) {
                    std::memcpy(out + 3 * i, band.Line(height - 1 - i) + 3 * j, 3);
                }
            }
        }
    }
    return true;
}
