// The plain C++ band kernel: each node packed into one 64-bit word so that
// the three channels are interpolated by the same seven multiplications.
#include "render/color_conversion.h"
#include "render/color_kernels.h"

namespace {

constexpr int kFieldBits = 21;
constexpr std::uint64_t kRounding = 2048 | (2048ull << kFieldBits) | (2048ull << (2 * kFieldBits));

// lo x (16 - f) + hi x f, field by field. A field of (hi - lo) may go below
// zero and borrow from the next, but the sum is linear and every field of the
// result lies in 0 .. 2^21 - 1, so the word modulo 2^64 is exact.
inline std::uint64_t Lerp(std::uint64_t lo, std::uint64_t hi, std::uint64_t f) {
    return (lo << 4) + (hi - lo) * f;
}

}  // namespace

void PackColorNodes(const CColorConv3D& table, PackedColorNodes& packed) {
    std::uint64_t* node = packed.nodes;
    for (int r = 0; r < 17; ++r) {
        for (int g = 0; g < 17; ++g) {
            for (int b = 0; b < 17; ++b) {
                const BYTE* entry = table.grid[r][g][b];  // red, green, blue
                *node++ = entry[2] | (std::uint64_t{entry[1]} << kFieldBits) |
                          (std::uint64_t{entry[0]} << (2 * kFieldBits));
            }
        }
    }
}

void ConvertPixelsPortable(const PackedColorNodes& nodes, const BYTE* curves, BYTE* pixels,
                           std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 3) {
        const unsigned b = pixels[0], g = pixels[1], r = pixels[2];
        const std::uint64_t* n = nodes.nodes + (r >> 4) * 289 + (g >> 4) * 17 + (b >> 4);
        const std::uint64_t fb = b & 15, fg = g & 15, fr = r & 15;
        const std::uint64_t lowRed = Lerp(Lerp(n[0], n[1], fb), Lerp(n[17], n[18], fb), fg);
        const std::uint64_t highRed = Lerp(Lerp(n[289], n[290], fb), Lerp(n[306], n[307], fb), fg);
        const std::uint64_t sum = Lerp(lowRed, highRed, fr) + kRounding;
        pixels[0] = static_cast<BYTE>(sum >> 12);
        pixels[1] = static_cast<BYTE>(sum >> (kFieldBits + 12));
        pixels[2] = static_cast<BYTE>(sum >> (2 * kFieldBits + 12));
        if (curves) ApplyOutputTables(curves, pixels, 1);
    }
}
