// The band colour conversion written out the plain way, step by step as the
// rules read: eight corners, 24 multiplications per pixel, then the output
// tables. It is the reference the fast kernels must match byte for byte,
// used by the tests and by the benchmark.
#pragma once

#include <cstdint>

#include "render/color_conversion.h"
#include "render/device.h"

namespace literal {

// An input level splits into a node, its high 4 bits, and a fraction in sixteenths: level 250 lies
// 10/16 of the way from node 15 to node 16. The grid has 17 nodes a side because ri + dr can reach
// 16.
inline void Convert(const BYTE (&grid)[17][17][17][3], BYTE& r, BYTE& g, BYTE& b) {
    const int ri = r >> 4, gi = g >> 4, bi = b >> 4;
    const int fr = r & 15, fg = g & 15, fb = b & 15;
    int out[3];
    for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dr = 0; dr < 2; ++dr) {
            for (int dg = 0; dg < 2; ++dg) {
                for (int db = 0; db < 2; ++db) {
                    const int wr = dr == 0 ? 16 - fr : fr;
                    const int wg = dg == 0 ? 16 - fg : fg;
                    const int wb = db == 0 ? 16 - fb : fb;
                    sum += wr * wg * wb * grid[ri + dr][gi + dg][bi + db][c];
                }
            }
        }
        // The eight weights add up to 16 * 16 * 16 = 4096, and adding half of that before the
        // shift rounds to nearest. Between 240 and 255 at fraction 10 the sum is 1021440; with
        // 2048 added and shifted it gives 249.
        out[c] = (sum + 2048) >> 12;
    }
    r = static_cast<BYTE>(out[0]);
    g = static_cast<BYTE>(out[1]);
    b = static_cast<BYTE>(out[2]);
}

inline BOOL ConvertBand(PDDevice* device, SURFOBJ* surface) {
    if (!IsValidDevice(device)) return kFalse;
    const bool useTable = device->systemColor == 0 && device->conversionTable == 1;
    const bool useCurves = device->colorAdjust.adjustOn != 0;
    // With no step switched on, even a null surface gives success, as it isn't looked at.
    if (!useTable && !useCurves) return kTrue;
    if (useTable && !device->colorTable) return kFalse;
    if (useCurves && !device->outputTables) return kFalse;
    if (!surface || !surface->pvBits || surface->sizlBitmap.cx <= 0 ||
        surface->sizlBitmap.cy <= 0) {
        return kFalse;
    }
    const std::int64_t width = surface->sizlBitmap.cx, height = surface->sizlBitmap.cy;
    const std::int64_t lineBytes = (3 * width + 3) / 4 * 4;
    // The 64-bit factors keep the product from overflowing. A surface too small for its padded
    // lines is refused before a pixel changes: 5 x 3 pixels need 3 * 16 = 48 bytes.
    if (lineBytes * height > static_cast<std::int64_t>(surface->cjBits)) return kFalse;
    BYTE* bits = static_cast<BYTE*>(surface->pvBits);
    const BYTE* tables = device->outputTables.get();
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            BYTE* pixel = bits + y * lineBytes + 3 * x;
            BYTE b = pixel[0], g = pixel[1], r = pixel[2];
            if (useTable) Convert(device->colorTable->grid, r, g, b);
            if (useCurves) {
                r = tables[r];
                g = tables[256 + g];
                b = tables[512 + b];
            }
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
        }
    }
    return kTrue;
}

}  // namespace literal
