// The line kernel passes with eight double lanes (AVX-512 F, BW, DQ and VL),
// for processors that report all four at run time. Only this file is compiled
// for AVX-512 (see render/CMakeLists.txt); nothing here runs before the
// dispatch checked it. Comparisons give mask registers, so selections are
// single blends and the clamps keep NaN exactly where the scalar rules keep it.
#include <immintrin.h>

#include <cstring>

#include "render/line_kernel.h"
#include "render/saturate.h"

namespace line_kernel_avx512 {
namespace {

struct V {
    static constexpr std::ptrdiff_t kLanes = 8;
    using D = __m512d;

    static D Load(const double* p) { return _mm512_loadu_pd(p); }
    static void Store(double* p, D v) { _mm512_storeu_pd(p, v); }
    static D Set(double x) { return _mm512_set1_pd(x); }
    static D Zero() { return _mm512_setzero_pd(); }
    static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm512_div_pd(a, b); }
    static __mmask8 Less(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static D Select(__mmask8 mask, D yes, D no) { return _mm512_mask_blend_pd(mask, no, yes); }

    // min(|trunc(value)| >> 9, 127), plus 128 when trunc(value) is negative;
    // NaN counts as 0, as the saturating truncation has it.
    static __m256i WeightIndex(D value) {
        const __mmask8 ordered = _mm512_cmp_pd_mask(value, value, _CMP_ORD_Q);
        const D magnitude =
            _mm512_maskz_min_pd(ordered, _mm512_abs_pd(value), _mm512_set1_pd(65535.0));
        const __m256i k = _mm256_srli_epi32(_mm512_cvttpd_epi32(magnitude), 9);
        const __mmask8 negative = _mm512_cmp_pd_mask(value, _mm512_set1_pd(-1.0), _CMP_LE_OQ);
        return _mm256_mask_add_epi32(k, negative, k, _mm256_set1_epi32(128));
    }

    // Eight scalar loads from indices stored once: on the processors measured
    // this beats the gather instruction, which splits into as many loads anyway.
    static D GatherAt(const double* table, __m256i index) {
        alignas(32) std::int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
        const __m128d a = _mm_loadh_pd(_mm_load_sd(table + at[0]), table + at[1]);
        const __m128d b = _mm_loadh_pd(_mm_load_sd(table + at[2]), table + at[3]);
        const __m128d c = _mm_loadh_pd(_mm_load_sd(table + at[4]), table + at[5]);
        const __m128d d = _mm_loadh_pd(_mm_load_sd(table + at[6]), table + at[7]);
        const __m256d low = _mm256_insertf128_pd(_mm256_castpd128_pd256(a), b, 1);
        const __m256d high = _mm256_insertf128_pd(_mm256_castpd128_pd256(c), d, 1);
        return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
    }

    // Values below 16 x 512 in magnitude, the common case, index the first 16
    // entries of each half of the table: two permutes held in registers do
    // the lookup. Any other vector takes the scalar loads.
    static D Lookup(const double* table, D value) {
        const D magnitude = _mm512_abs_pd(value);
        if (_mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(16 * 512.0), _CMP_LT_OQ) == 0xFF) {
            const __m512i k = _mm512_srli_epi64(_mm512_cvttpd_epi64(magnitude), 9);
            const D pos = _mm512_permutex2var_pd(Load(table), k, Load(table + 8));
            const D neg = _mm512_permutex2var_pd(Load(table + 128), k, Load(table + 136));
            const __mmask8 negative = _mm512_cmp_pd_mask(value, _mm512_set1_pd(-1.0), _CMP_LE_OQ);
            return _mm512_mask_blend_pd(negative, pos, neg);
        }
        return GatherAt(table, WeightIndex(value));
    }

    static void LevelAndIndex(D level, const std::int32_t* base, double* levelOut,
                              std::int32_t* indexOut) {
        const D top = _mm512_set1_pd(65535.0);
        const D zero = _mm512_setzero_pd();
        level = _mm512_mask_mov_pd(level, _mm512_cmp_pd_mask(level, top, _CMP_GT_OQ), top);
        level = _mm512_mask_mov_pd(level, _mm512_cmp_pd_mask(level, zero, _CMP_LT_OQ), zero);
        _mm512_storeu_pd(levelOut, level);
        const __mmask8 ordered = _mm512_cmp_pd_mask(level, level, _CMP_ORD_Q);
        const __m256i bin = _mm256_srli_epi32(_mm512_maskz_cvttpd_epi32(ordered, level), 9);
        const __m256i channel = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(indexOut), _mm256_add_epi32(bin, channel));
    }

    static D Gather(const double* table, const std::int32_t* index) {
        return GatherAt(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index)));
    }

    // Limits to 0..65535 (NaN to 0: max returns its second operand then).
    static void StoreSamples(BYTE* line, std::ptrdiff_t i, D o) {
        const D limited =
            _mm512_min_pd(_mm512_max_pd(o, _mm512_setzero_pd()), _mm512_set1_pd(65535.0));
        const __m128i samples = _mm256_cvtepi32_epi16(_mm512_cvttpd_epi32(limited));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 2 * i), samples);
    }

    static void Widen(const BYTE* line, std::ptrdiff_t i, double* row) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * i));
        _mm512_storeu_pd(row + i, _mm512_cvtepi32_pd(_mm256_cvtepu16_epi32(samples)));
    }
};

#include "render/line_kernel_loops.inc"

}  // namespace
}  // namespace line_kernel_avx512

const LineKernels& Avx512LineKernels() {
    static const LineKernels kernels{line_kernel_avx512::Correct,    line_kernel_avx512::Spread,
                                     line_kernel_avx512::Output,     line_kernel_avx512::Widen,
                                     line_kernel_avx512::ScaleGains, line_kernel_avx512::SumCounts,
                                     line_kernel_avx512::AddCounts};
    return kernels;
}
