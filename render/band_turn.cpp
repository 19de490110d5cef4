#include "render/band_turn.h"

#include <algorithm>
#include <cstring>

namespace {
// Square tiles keep both the read and the write side in cache.
constexpr LONG kTile = 64;
}  // namespace

RECTL TurnedRect(const PDImage& band) {
    return RECTL{0, 0, band.Height(), band.Width()};
}

bool TurnBandClockwise(const PDImage& band, PDImage& turned) {
    if (!AllocateImage(turned, TurnedRect(band), 3, band.stride, 0)) return false;
    TurnBandClockwiseInto(band, turned.rect, turned);
    return true;
}

void TurnBandClockwiseInto(const PDImage& band, const RECTL& placed, PDImage& canvas) {
    const LONG height = band.Height();
    // Turned pixel (i, j) lands at canvas pixel (placed.left + i, placed.top + j).
    const LONG i0 = std::max<LONG>(0, canvas.rect.left - placed.left);
    const LONG i1 = std::min<LONG>(height, canvas.rect.right - placed.left);
    const LONG j0 = std::max<LONG>(0, canvas.rect.top - placed.top);
    const LONG j1 = std::min<LONG>(band.Width(), canvas.rect.bottom - placed.top);
    for (LONG tj = j0; tj < j1; tj += kTile) {
        const LONG tjEnd = std::min(j1, tj + kTile);
        for (LONG ti = i0; ti < i1; ti += kTile) {
            const LONG tiEnd = std::min(i1, ti + kTile);
            for (LONG j = tj; j < tjEnd; ++j) {
                BYTE* out = canvas.Line(placed.top + j - canvas.rect.top) +
                            3 * (placed.left - canvas.rect.left);
                for (LONG i = ti; i < tiEnd; ++i) {
                    std::memcpy(out + 3 * i, band.Line(height - 1 - i) + 3 * j, 3);
                }
            }
        }
    }
}
