// The colour table in the layouts the band kernels read, and the kernels that
// convert a run of pixels with it. Internal to the band conversion.
//
// Every kernel computes exactly the integer interpolation of CColorConv3D:
// the weights are split by axis (16 - f and f along blue, then green, then
// red) and because multiplication distributes over the sum, the sum of the
// eight weighted corners is the same integer however it is grouped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

class CColorConv3D;

// Every node as one 64-bit word, blue | green << 21 | red << 42. A field
// holds up to 2^21 - 1 and a full weighted sum is at most 4096 x 255 plus the
// rounding 2048, so the three channels ride through the same multiplications
// without disturbing each other.
struct PackedColorNodes {
    std::uint64_t nodes[17 * 17 * 17];
};

// For each red node r (0..16) and lower green and blue nodes g, b (0..15),
// the four entries of that red plane around (g, b) as the SIMD kernels
// multiply them: blue at (g,b) (g,b+1) (g+1,b) (g+1,b+1), green likewise,
// red likewise, then four zero bytes. Adjacent bytes pair along blue.
struct alignas(64) QuadColorNodes {
    BYTE quads[17][16][16][16];
};

// Byte offsets inside QuadColorNodes.
inline constexpr std::size_t kQuadRedStep = 16 * 16 * 16;

void PackColorNodes(const CColorConv3D& table, PackedColorNodes& packed);
void BuildQuadColorNodes(const CColorConv3D& table, QuadColorNodes& quads);

// Each kernel converts `count` pixels (blue, green, red) in place through the
// colour table and then, when `curves` (the 768-byte output tables) is not
// null, through the output tables.
void ConvertPixelsPortable(const PackedColorNodes& nodes, const BYTE* curves, BYTE* pixels,
                           std::size_t count);
void ConvertPixelsSse41(const QuadColorNodes& quads, const BYTE* curves, BYTE* pixels,
                        std::size_t count);
void ConvertPixelsAvx2(const QuadColorNodes& quads, const BYTE* curves, BYTE* pixels,
                       std::size_t count);

// The output tables alone: red at 0, green at 256, blue at 512.
inline void ApplyOutputTables(const BYTE* curves, BYTE* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 3) {
        pixels[0] = curves[512 + pixels[0]];
        pixels[1] = curves[256 + pixels[1]];
        pixels[2] = curves[pixels[2]];
    }
}
