#include "render/band_turn.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/system/usable_cores.h"

namespace {

// Square tiles keep both the read and the write side in cache.
constexpr LONG kTile = 64;
// Below this many pixels the second thread costs more than it saves.
constexpr std::int64_t kThreadedPixels = std::int64_t{1} << 17;

// The part of a turn that lands on canvas lines placed.top + [j0, j1) and
// columns placed.left + [i0, i1).
struct TurnRange {
    LONG i0, i1, j0, j1;
};

void TurnPart(const PDImage& band, const RECTL& placed, PDImage& canvas, TurnRange area) {
    const LONG height = band.Height();
    const BYTE* sources[kTile];
    for (LONG tj = area.j0; tj < area.j1; tj += kTile) {
        const LONG tjEnd = std::min(area.j1, tj + kTile);
        for (LONG ti = area.i0; ti < area.i1; ti += kTile) {
            const LONG count = std::min(area.i1, ti + kTile) - ti;
            for (LONG k = 0; k < count; ++k) sources[k] = band.Line(height - 1 - (ti + k));
            for (LONG j = tj; j < tjEnd; ++j) {
                BYTE* out = canvas.Line(placed.top + j - canvas.rect.top) +
                            3 * (placed.left - canvas.rect.left + ti);
                const std::size_t column = 3 * static_cast<std::size_t>(j);
                for (LONG k = 0; k < count; ++k) std::memcpy(out + 3 * k, sources[k] + column, 3);
            }
        }
    }
}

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
    // Turned pixel (i, j) lands at canvas pixel (placed.left + i, placed.top + j).
    TurnRange area{std::max<LONG>(0, canvas.rect.left - placed.left),
                   std::min<LONG>(band.Height(), canvas.rect.right - placed.left),
                   std::max<LONG>(0, canvas.rect.top - placed.top),
                   std::min<LONG>(band.Width(), canvas.rect.bottom - placed.top)};
    if (area.i0 >= area.i1 || area.j0 >= area.j1) return;
    const std::int64_t pixels = std::int64_t{area.i1 - area.i0} * (area.j1 - area.j0);
    if (pixels < kThreadedPixels || CoresForEachJob() < 2) {
        TurnPart(band, placed, canvas, area);
        return;
    }
    // The two halves write different canvas lines: any split gives the same bytes.
    TurnRange upper = area, lower = area;
    upper.j1 = lower.j0 = area.j0 + (area.j1 - area.j0) / 2;
    std::thread helper;
    try {
        helper = std::thread(TurnPart, std::cref(band), std::cref(placed), std::ref(canvas), lower);
    } catch (const std::system_error&) {
        TurnPart(band, placed, canvas, lower);
    }
    TurnPart(band, placed, canvas, upper);
    if (helper.joinable()) helper.join();
}
