// The SSE4.1 and AVX2 band kernels. They are compiled for their instruction
// sets through function attributes and only called after the processor has
// been asked; the rest of the library stays baseline x86-64.
//
// Per pixel: one multiply-add of bytes interpolates along blue for the four
// (red, green) corner pairs and all three channels, and one multiply-add of
// words applies the red x green weights, leaving the three weighted sums.
#include "render/color_conversion.h"
#include "render/color_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace {

// Blue weights for fraction f: the byte pair (16 - f, f), eight times.
struct alignas(16) BlueWeights {
    signed char w[16][16];
};

// Red and green weights for fractions (fr, fg), one 16-byte row per red node
// offset dr: the word pair (wr x (16 - fg), wr x fg) four times, wr being
// 16 - fr for dr = 0 and fr for dr = 1. At most 256, so the multiply-add of
// words stays within 32 bits.
struct alignas(32) RedGreenWeights {
    short w[16][16][2][8];
};

constexpr BlueWeights MakeBlueWeights() {
    BlueWeights weights{};
    for (int f = 0; f < 16; ++f) {
        for (int k = 0; k < 16; k += 2) {
            weights.w[f][k] = static_cast<signed char>(16 - f);
            weights.w[f][k + 1] = static_cast<signed char>(f);
        }
    }
    return weights;
}

constexpr RedGreenWeights MakeRedGreenWeights() {
    RedGreenWeights weights{};
    for (int fr = 0; fr < 16; ++fr) {
        for (int fg = 0; fg < 16; ++fg) {
            for (int dr = 0; dr < 2; ++dr) {
                const int wr = dr ? fr : 16 - fr;
                for (int k = 0; k < 8; k += 2) {
                    weights.w[fr][fg][dr][k] = static_cast<short>(wr * (16 - fg));
                    weights.w[fr][fg][dr][k + 1] = static_cast<short>(wr * fg);
                }
            }
        }
    }
    return weights;
}

constexpr BlueWeights kBlueWeights = MakeBlueWeights();
constexpr RedGreenWeights kRedGreenWeights = MakeRedGreenWeights();

// Where a pixel's data lies: byte offsets of its quad (red node ri; ri + 1
// lies kQuadRedStep further), of its blue weights (16 bytes) and of its red
// and green weights (32 bytes: rows dr = 0, 1).
struct PixelOffsets {
    std::uint32_t quad, blue, redGreen;
};

inline PixelOffsets LocatePixel(const BYTE* pixel) {
    const std::uint32_t b = pixel[0], g = pixel[1], r = pixel[2];
    return {(r >> 4) * static_cast<std::uint32_t>(kQuadRedStep) + (g >> 4) * 256 + (b >> 4) * 16,
            (b & 15) * 16, (r & 15) * 512 + (g & 15) * 32};
}

// The offsets of a group of pixels, worked out together in vector registers.
struct alignas(32) GroupOffsets {
    std::uint32_t quad[8], blue[8], redGreen[8];
};

// From pixels spread one per 32-bit lane (blue, green, red, 0): quad offset
// = 16 bi + 256 gi + 4096 ri, blue offset = 16 fb, red-green = 32 fg + 512 fr.
__attribute__((target("sse4.1"))) inline void LocateFourSse(__m128i pixels, GroupOffsets& out) {
    const __m128i low4 = _mm_set1_epi32(0x000F0F0F);
    const __m128i nodes = _mm_and_si128(_mm_srli_epi32(pixels, 4), low4);
    const __m128i fractions = _mm_and_si128(pixels, low4);
    // Bytes (bi, gi, ri, 0) -> words (bi + 16 gi, ri) -> 16 bi + 256 gi + 4096 ri.
    const __m128i quad = _mm_madd_epi16(_mm_maddubs_epi16(nodes, _mm_set1_epi32(0x00011001)),
                                        _mm_set1_epi32(0x10000010));
    const __m128i blue = _mm_slli_epi32(_mm_and_si128(pixels, _mm_set1_epi32(15)), 4);
    // Bytes (fb, fg, fr, 0) -> words (2 fg, 32 fr) -> 32 fg + 512 fr.
    const __m128i redGreen = _mm_madd_epi16(
        _mm_maddubs_epi16(fractions, _mm_set1_epi32(0x00200200)), _mm_set1_epi32(0x00100010));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.quad), quad);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.blue), blue);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.redGreen), redGreen);
}

// The weighted sums (blue, green, red, 0) of one pixel.
__attribute__((target("sse4.1"))) inline __m128i SumsSse(const QuadColorNodes& nodes,
                                                         std::uint32_t quadOffset,
                                                         std::uint32_t blueOffset,
                                                         std::uint32_t redGreenOffset) {
    const BYTE* quad = &nodes.quads[0][0][0][0] + quadOffset;
    const auto* redGreen = reinterpret_cast<const __m128i*>(
        reinterpret_cast<const BYTE*>(kRedGreenWeights.w) + redGreenOffset);
    const __m128i blue = _mm_load_si128(reinterpret_cast<const __m128i*>(
        reinterpret_cast<const BYTE*>(kBlueWeights.w) + blueOffset));
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(quad));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(quad + kQuadRedStep));
    return _mm_add_epi32(
        _mm_madd_epi16(_mm_maddubs_epi16(low, blue), _mm_load_si128(redGreen)),
        _mm_madd_epi16(_mm_maddubs_epi16(high, blue), _mm_load_si128(redGreen + 1)));
}

// (S + 2048) >> 12 in every 32-bit lane.
__attribute__((target("sse4.1"))) inline __m128i RoundSse(__m128i sums) {
    return _mm_srli_epi32(_mm_add_epi32(sums, _mm_set1_epi32(2048)), 12);
}

__attribute__((target("sse4.1"))) inline void ConvertOnePixelSse(const QuadColorNodes& nodes,
                                                                 const BYTE* curves, BYTE* pixel) {
    const PixelOffsets at = LocatePixel(pixel);
    const __m128i sums = RoundSse(SumsSse(nodes, at.quad, at.blue, at.redGreen));
    const __m128i words = _mm_packus_epi32(sums, sums);
    const auto bgr = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    pixel[0] = static_cast<BYTE>(bgr);
    pixel[1] = static_cast<BYTE>(bgr >> 8);
    pixel[2] = static_cast<BYTE>(bgr >> 16);
    if (curves) ApplyOutputTables(curves, pixel, 1);
}

// Four pixels; every byte is read before any is written.
__attribute__((target("sse4.1"))) inline void ConvertFourPixelsSse(const QuadColorNodes& nodes,
                                                                   const BYTE* curves,
                                                                   BYTE* pixels) {
    std::uint32_t last;
    std::memcpy(&last, pixels + 8, 4);
    const __m128i packed = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels)), _mm_cvtsi32_si128(int(last)));
    const __m128i spread = _mm_shuffle_epi8(
        packed, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    GroupOffsets at;
    LocateFourSse(spread, at);
    __m128i sums[4];
    for (int k = 0; k < 4; ++k) {
        sums[k] = RoundSse(SumsSse(nodes, at.quad[k], at.blue[k], at.redGreen[k]));
    }
    __m128i bytes =
        _mm_packus_epi16(_mm_packus_epi32(sums[0], sums[1]), _mm_packus_epi32(sums[2], sums[3]));
    bytes = _mm_shuffle_epi8(bytes,
                             _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels), bytes);
    last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    std::memcpy(pixels + 8, &last, 4);
    if (curves) ApplyOutputTables(curves, pixels, 4);
}

// The weighted sums of one pixel per 128-bit lane: red node ri in the low
// lane, ri + 1 in the high lane; the pixel's sums are the two lanes added.
__attribute__((target("avx2"))) inline __m256i LaneSumsAvx2(const QuadColorNodes& nodes,
                                                            std::uint32_t quadOffset,
                                                            std::uint32_t blueOffset,
                                                            std::uint32_t redGreenOffset) {
    const BYTE* quad = &nodes.quads[0][0][0][0] + quadOffset;
    const __m256i quads = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(quad))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(quad + kQuadRedStep)), 1);
    const __m256i blue =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(
            reinterpret_cast<const BYTE*>(kBlueWeights.w) + blueOffset)));
    const __m256i redGreen = _mm256_load_si256(reinterpret_cast<const __m256i*>(
        reinterpret_cast<const BYTE*>(kRedGreenWeights.w) + redGreenOffset));
    return _mm256_madd_epi16(_mm256_maddubs_epi16(quads, blue), redGreen);
}

// Rounded sums of pixels a (low lane) and b (high lane).
__attribute__((target("avx2"))) inline __m256i PairAvx2(__m256i a, __m256i b) {
    const __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20),
                                          _mm256_permute2x128_si256(a, b, 0x31));
    return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(2048)), 12);
}

__attribute__((target("avx2"))) inline void LocateEightAvx2(const BYTE* pixels, GroupOffsets& out) {
    // Pixels 0..3 from bytes 0..11, pixels 4..7 from bytes 12..23 (read as 8..23).
    const __m256i packed = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 8)), 1);
    const __m256i pixelLanes = _mm256_shuffle_epi8(
        packed, _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1));
    const __m256i low4 = _mm256_set1_epi32(0x000F0F0F);
    const __m256i nodes = _mm256_and_si256(_mm256_srli_epi32(pixelLanes, 4), low4);
    const __m256i fractions = _mm256_and_si256(pixelLanes, low4);
    const __m256i quad = _mm256_madd_epi16(
        _mm256_maddubs_epi16(nodes, _mm256_set1_epi32(0x00011001)), _mm256_set1_epi32(0x10000010));
    const __m256i blue = _mm256_slli_epi32(_mm256_and_si256(pixelLanes, _mm256_set1_epi32(15)), 4);
    const __m256i redGreen =
        _mm256_madd_epi16(_mm256_maddubs_epi16(fractions, _mm256_set1_epi32(0x00200200)),
                          _mm256_set1_epi32(0x00100010));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.quad), quad);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.blue), blue);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.redGreen), redGreen);
}

__attribute__((target("avx2"))) inline void ConvertEightPixelsAvx2(const QuadColorNodes& nodes,
                                                                   const BYTE* curves,
                                                                   BYTE* pixels) {
    GroupOffsets at;
    LocateEightAvx2(pixels, at);
    __m256i lanes[8];
    for (int k = 0; k < 8; ++k)
        lanes[k] = LaneSumsAvx2(nodes, at.quad[k], at.blue[k], at.redGreen[k]);
    // Pixels k and k + 4 share a register so that the packs below leave
    // pixels 0..3 in the low lane and 4..7 in the high lane, in order.
    const __m256i p04 = PairAvx2(lanes[0], lanes[4]);
    const __m256i p15 = PairAvx2(lanes[1], lanes[5]);
    const __m256i p26 = PairAvx2(lanes[2], lanes[6]);
    const __m256i p37 = PairAvx2(lanes[3], lanes[7]);
    __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(p04, p15), _mm256_packus_epi32(p26, p37));
    const __m256i compact =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                         8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    bytes = _mm256_shuffle_epi8(bytes, compact);
    bytes = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + 16), _mm256_extracti128_si256(bytes, 1));
    if (curves) ApplyOutputTables(curves, pixels, 8);
}

}  // namespace

__attribute__((target("sse4.1"))) void ConvertPixelsSse41(const QuadColorNodes& nodes,
                                                          const BYTE* curves, BYTE* pixels,
                                                          std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4, pixels += 12) ConvertFourPixelsSse(nodes, curves, pixels);
    for (; i < count; ++i, pixels += 3) ConvertOnePixelSse(nodes, curves, pixels);
}

__attribute__((target("avx2"))) void ConvertPixelsAvx2(const QuadColorNodes& nodes,
                                                       const BYTE* curves, BYTE* pixels,
                                                       std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8, pixels += 24) ConvertEightPixelsAvx2(nodes, curves, pixels);
    for (; i < count; ++i, pixels += 3) ConvertOnePixelSse(nodes, curves, pixels);
}

#endif

void BuildQuadColorNodes(const CColorConv3D& table, QuadColorNodes& nodes) {
    for (int r = 0; r < 17; ++r) {
        for (int g = 0; g < 16; ++g) {
            for (int b = 0; b < 16; ++b) {
                BYTE* quad = nodes.quads[r][g][b];
                // Channels in pixel order: blue (grid byte 2), green, red.
                for (int k = 0; k < 3; ++k) {
                    const int c = 2 - k;
                    quad[4 * k + 0] = table.grid[r][g][b][c];
                    quad[4 * k + 1] = table.grid[r][g][b + 1][c];
                    quad[4 * k + 2] = table.grid[r][g + 1][b][c];
                    quad[4 * k + 3] = table.grid[r][g + 1][b + 1][c];
                }
                quad[12] = quad[13] = quad[14] = quad[15] = 0;
            }
        }
    }
}
