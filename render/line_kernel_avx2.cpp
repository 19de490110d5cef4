// The line kernel passes with four double lanes (AVX2), for processors that
// report AVX2 at run time. Only this file is compiled for AVX2 (see
// render/CMakeLists.txt); nothing here runs before the dispatch checked it.
#include <immintrin.h>

#include <cstring>

#include "render/line_kernel.h"
#include "render/saturate.h"

namespace line_kernel_avx2 {
namespace {

struct V {
    static constexpr std::ptrdiff_t kLanes = 4;
    using D = __m256d;

    static D Load(const double* p) { return _mm256_loadu_pd(p); }
    static void Store(double* p, D v) { _mm256_storeu_pd(p, v); }
    static D Set(double x) { return _mm256_set1_pd(x); }
    static D Zero() { return _mm256_setzero_pd(); }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm256_div_pd(a, b); }
    static D Less(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static D Select(D mask, D yes, D no) { return _mm256_blendv_pd(no, yes, mask); }

    // NaN becomes 0 so that it converts like the saturating truncation does.
    static D ZeroNaN(D x) { return _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_ORD_Q)); }

    // min(|trunc(value)| >> 9, 127), plus 128 when trunc(value) is negative.
    static __m128i WeightIndex(D value) {
        D magnitude = ZeroNaN(_mm256_andnot_pd(_mm256_set1_pd(-0.0), value));
        magnitude = _mm256_min_pd(magnitude, _mm256_set1_pd(65535.0));
        __m128i k = _mm_srli_epi32(_mm256_cvttpd_epi32(magnitude), 9);
        D negative = _mm256_cmp_pd(value, _mm256_set1_pd(-1.0), _CMP_LE_OQ);
        __m128i side = _mm256_cvttpd_epi32(_mm256_and_pd(negative, _mm256_set1_pd(128.0)));
        return _mm_add_epi32(k, side);
    }

    // Four scalar loads: faster than the gather instruction on processors
    // that microcode it, and no slower elsewhere.
    static D GatherAt(const double* table, __m128i index) {
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        __m128d low = _mm_loadh_pd(_mm_load_sd(table + at[0]), table + at[1]);
        __m128d high = _mm_loadh_pd(_mm_load_sd(table + at[2]), table + at[3]);
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }

    // Values below 4 x 512 in magnitude, the common case, index the first
    // four entries of each half of the table: one permute of a register each
    // does the lookup. Any other vector takes the scalar loads.
    static D Lookup(const double* table, D value) {
        const D magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), value);
        const D small = _mm256_cmp_pd(magnitude, _mm256_set1_pd(4 * 512.0), _CMP_LT_OQ);
        if (_mm256_movemask_pd(small) == 0xF) {
            const __m128i k = _mm_srli_epi32(_mm256_cvttpd_epi32(magnitude), 9);
            // Each double is two 32-bit halves: entry k is halves 2k and 2k + 1.
            const __m256i twice = _mm256_slli_epi64(_mm256_cvtepu32_epi64(k), 1);
            const __m256i halves = _mm256_or_si256(
                twice, _mm256_slli_epi64(_mm256_add_epi64(twice, _mm256_set1_epi64x(1)), 32));
            const D pos =
                _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(Load(table)), halves));
            const D neg = _mm256_castps_pd(
                _mm256_permutevar8x32_ps(_mm256_castpd_ps(Load(table + 128)), halves));
            const D negative = _mm256_cmp_pd(value, _mm256_set1_pd(-1.0), _CMP_LE_OQ);
            return _mm256_blendv_pd(pos, neg, negative);
        }
        return GatherAt(table, WeightIndex(value));
    }

    static void LevelAndIndex(D level, const std::int32_t* base, double* levelOut,
                              std::int32_t* indexOut) {
        const D top = _mm256_set1_pd(65535.0);
        D high = _mm256_cmp_pd(level, top, _CMP_GT_OQ);
        D low = _mm256_cmp_pd(level, _mm256_setzero_pd(), _CMP_LT_OQ);
        level = _mm256_blendv_pd(level, top, high);
        level = _mm256_blendv_pd(level, _mm256_setzero_pd(), low);
        _mm256_storeu_pd(levelOut, level);
        __m128i bin = _mm_srli_epi32(_mm256_cvttpd_epi32(ZeroNaN(level)), 9);
        __m128i channel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indexOut), _mm_add_epi32(bin, channel));
    }

    static D Gather(const double* table, const std::int32_t* index) {
        return GatherAt(table, _mm_loadu_si128(reinterpret_cast<const __m128i*>(index)));
    }

    // Limits to 0..65535 (NaN to 0: max returns its second operand then).
    static void StoreSamples(BYTE* line, std::ptrdiff_t i, D o) {
        D limited = _mm256_min_pd(_mm256_max_pd(o, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
        __m128i samples = _mm256_cvttpd_epi32(limited);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + 2 * i),
                         _mm_packus_epi32(samples, samples));
    }

    static void Widen(const BYTE* line, std::ptrdiff_t i, double* row) {
        __m128i samples = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + 2 * i));
        _mm256_storeu_pd(row + i, _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(samples)));
    }
};

#include "render/line_kernel_loops.inc"

}  // namespace
}  // namespace line_kernel_avx2

const LineKernels& Avx2LineKernels() {
    static const LineKernels kernels{line_kernel_avx2::Correct,    line_kernel_avx2::Spread,
                                     line_kernel_avx2::Output,     line_kernel_avx2::Widen,
                                     line_kernel_avx2::ScaleGains, line_kernel_avx2::SumCounts,
                                     line_kernel_avx2::AddCounts};
    return kernels;
}
