// The pieces of the Lanczos-3 resampling that a resampler reading its
// source in another order shares with ResampleInto, so that both compute
// every sample with the same operations and give the same bytes: the taps
// along one axis and the sRGB tables.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace resample {

// One pixel's red, green and blue (and an unused lane) in linear light: the
// compiler's vector type, so each tap is one multiply-add of all channels on
// every x86-64 (SSE2) without special code.
using Pixel4 = float __attribute__((vector_size(16)));

struct SrgbTables {
    std::array<float, 256> toLinear{};
    std::vector<uint8_t> fromLinear;  // indexed by linear light x 65535

    SrgbTables();
};

const SrgbTables& Srgb();
inline uint8_t ToSrgb(const SrgbTables& srgb, float linear) {
    float clipped = std::clamp(linear, 0.0f, 1.0f);
    return srgb.fromLinear[static_cast<int>(clipped * 65535.0f + 0.5f)];
}

// For every output pixel along one axis, the run of source pixels it reads
// and their weights (normalised to a sum of one).
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // `stride` per output pixel
    int stride = 0;

    int End(int i) const { return first[i] + count[i]; }
    const float* WeightsOf(int i) const { return weights.data() + std::size_t(i) * stride; }
};

Taps ComputeTaps(int sourceLength, double windowStart, double windowLength, int targetLength);

}  // namespace resample
