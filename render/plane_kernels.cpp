// Channel extraction kernels for the colour plane writer. The image's samples
// are little-endian in memory; the stream wants them big-endian. A group of
// eight pixels is 48 bytes (three 16-byte vectors); one byte shuffle per
// vector picks the channel's bytes already swapped, and the three results are
// merged with OR. The AVX2 kernel runs two such groups, one per 128-bit lane.
#include "render/plane_kernels.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace {

constexpr std::size_t kPixelBytes = 6;
constexpr std::size_t kGroupPixels = 8;
constexpr std::size_t kGroupBytes = kGroupPixels * kPixelBytes;

// masks[channel][vector]: for each of the 16 output bytes the byte of that
// vector to take, or -128 (a zero) when it lies in another vector. Each mask is
// stored twice so that it fills both lanes of a 256-bit register.
struct alignas(32) ShuffleMasks {
    signed char bytes[3][3][32];
};

constexpr ShuffleMasks MakeShuffleMasks() {
    ShuffleMasks masks{};
    for (int channel = 0; channel < 3; ++channel) {
        for (int vector = 0; vector < 3; ++vector) {
            for (int out = 0; out < 16; ++out) {
                int sample = 3 * (out / 2) + channel;
                int source = 2 * sample + (out % 2 == 0 ? 1 : 0);  // high byte first
                int local = source - 16 * vector;
                signed char pick = (local >= 0 && local < 16) ? static_cast<signed char>(local)
                                                              : static_cast<signed char>(-128);
                masks.bytes[channel][vector][out] = pick;
                masks.bytes[channel][vector][out + 16] = pick;
            }
        }
    }
    return masks;
}

constexpr ShuffleMasks kMasks = MakeShuffleMasks();

__attribute__((target("ssse3"))) inline __m128i ExtractGroup128(const BYTE* pixels,
                                                                const __m128i mask[3]) {
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16));
    __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 32));
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, mask[0]), _mm_shuffle_epi8(v1, mask[1])),
                        _mm_shuffle_epi8(v2, mask[2]));
}

// One request per 48 bytes: some cache lines are asked for twice, none missed.
inline void Prefetch(const BYTE* at) {
    __builtin_prefetch(at, 0, 3);
}

// Lane 0 takes 16 bytes of the first group of eight pixels, lane 1 the same
// 16 bytes of the next group.
__attribute__((target("avx2"))) inline __m256i LoadLanePair(const BYTE* first) {
    __m256i low = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
    return _mm256_inserti128_si256(
        low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + kGroupBytes)), 1);
}

}  // namespace

void ExtractChannelPlain(const BYTE* pixels, std::size_t count, int channel, BYTE* out,
                         const BYTE* ahead) {
    const BYTE* sample = pixels + 2 * channel;
    for (std::size_t i = 0; i < count; ++i, sample += kPixelBytes) {
        if (ahead && i % kGroupPixels == 0) Prefetch(ahead + i * kPixelBytes);
        out[2 * i] = sample[1];
        out[2 * i + 1] = sample[0];
    }
}

__attribute__((target("ssse3"))) void ExtractChannelSsse3(const BYTE* pixels, std::size_t count,
                                                          int channel, BYTE* out,
                                                          const BYTE* ahead) {
    const __m128i mask[3] = {
        _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.bytes[channel][0])),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.bytes[channel][1])),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.bytes[channel][2]))};
    std::size_t groups = count / kGroupPixels;
    for (std::size_t g = 0; g < groups; ++g) {
        Prefetch(ahead + g * kGroupBytes);
        __m128i samples = ExtractGroup128(pixels + g * kGroupBytes, mask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g * 16), samples);
    }
    std::size_t done = groups * kGroupPixels;
    ExtractChannelPlain(pixels + done * kPixelBytes, count - done, channel, out + done * 2,
                        nullptr);
}

__attribute__((target("avx2"))) void ExtractChannelAvx2(const BYTE* pixels, std::size_t count,
                                                        int channel, BYTE* out, const BYTE* ahead) {
    __m256i mask[3];
    for (int v = 0; v < 3; ++v) {
        mask[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMasks.bytes[channel][v]));
    }
    std::size_t pairs = count / (2 * kGroupPixels);
    for (std::size_t p = 0; p < pairs; ++p) {
        const BYTE* group = pixels + p * 2 * kGroupBytes;
        Prefetch(ahead + p * 2 * kGroupBytes);
        Prefetch(ahead + p * 2 * kGroupBytes + kGroupBytes);
        __m256i picked =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(LoadLanePair(group), mask[0]),
                                            _mm256_shuffle_epi8(LoadLanePair(group + 16), mask[1])),
                            _mm256_shuffle_epi8(LoadLanePair(group + 32), mask[2]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p * 32), picked);
    }
    std::size_t done = pairs * 2 * kGroupPixels;
    ExtractChannelSsse3(pixels + done * kPixelBytes, count - done, channel, out + done * 2,
                        ahead + done * kPixelBytes);
}

bool CpuHasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

bool CpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
