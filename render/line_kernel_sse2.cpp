// The line kernel passes with two double lanes (SSE2), which every x86-64
// processor has.
#include <emmintrin.h>

#include <cstring>

#include "render/line_kernel.h"
#include "render/saturate.h"

namespace line_kernel_sse2 {
namespace {

// Two-lane form of the vector operations, held to SSE2 instructions: that set has no blend, no
// gather and no unsigned 32-to-16-bit pack, so those steps are put together from masks, scalar
// loads and shifts. A mask is a D whose lanes are all ones or all zeros. Table indices travel as
// two 32-bit integers in the low half of an __m128i.
struct V {
    static constexpr std::ptrdiff_t kLanes = 2;
    using D = __m128d;

    static D Load(const double* p) { return _mm_loadu_pd(p); }
    static void Store(double* p, D v) { _mm_storeu_pd(p, v); }
    static D Set(double x) { return _mm_set1_pd(x); }
    static D Zero() { return _mm_setzero_pd(); }
    static D Add(D a, D b) { return _mm_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm_div_pd(a, b); }
    static D Less(D a, D b) { return _mm_cmplt_pd(a, b); }
    static D Select(D mask, D yes, D no) {
        // Works bit by bit, so a mask that is not all ones or all zeros in a lane would mix the
        // two values.
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    }

    // NaN becomes 0 so that it converts like the saturating truncation does.
    static D ZeroNaN(D x) { return _mm_and_pd(x, _mm_cmpord_pd(x, x)); }

    // min(|trunc(value)| >> 9, 127), plus 128 when trunc(value) is negative.
    static __m128i WeightIndex(D value) {
        // -0.0 has only the sign bit set, so andnot gives the absolute value. NaN has to go before
        // the minimum below, which would turn it into 65535 and pick entry 127.
        D magnitude = ZeroNaN(_mm_andnot_pd(_mm_set1_pd(-0.0), value));
        magnitude = _mm_min_pd(magnitude, _mm_set1_pd(65535.0));
        __m128i k = _mm_srli_epi32(_mm_cvttpd_epi32(magnitude), 9);
        // Compared with -1 rather than 0 because -0.5 truncates to 0 and belongs to the
        // non-negative half. For -1500.7, k is 2 and side 128, which makes index 130.
        D negative = _mm_cmple_pd(value, _mm_set1_pd(-1.0));
        __m128i side = _mm_cvttpd_epi32(_mm_and_pd(negative, _mm_set1_pd(128.0)));
        return _mm_add_epi32(k, side);
    }

    static D Pair(const double* table, __m128i index) {
        int first = _mm_cvtsi128_si32(index);
        // Shifting by four bytes brings the second lane's index into the lowest 32 bits.
        int second = _mm_cvtsi128_si32(_mm_srli_si128(index, 4));
        return _mm_setr_pd(table[first], table[second]);
    }

    static D Lookup(const double* table, D value) { return Pair(table, WeightIndex(value)); }

    static void LevelAndIndex(D level, const std::int32_t* base, double* levelOut,
                              std::int32_t* indexOut) {
        const D top = _mm_set1_pd(65535.0);
        D high = _mm_cmpgt_pd(level, top);
        D low = _mm_cmplt_pd(level, _mm_setzero_pd());
        level = Select(high, top, level);
        level = Select(low, _mm_setzero_pd(), level);
        _mm_storeu_pd(levelOut, level);
        // NaN passes both selections unchanged and is stored as NaN; only the bin counts it as 0.
        __m128i bin = _mm_srli_epi32(_mm_cvttpd_epi32(ZeroNaN(level)), 9);
        __m128i channel = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(indexOut), _mm_add_epi32(bin, channel));
    }

    static D Gather(const double* table, const std::int32_t* index) {
        return _mm_setr_pd(table[index[0]], table[index[1]]);
    }

    // Limits to 0..65535 (NaN to 0: max returns its second operand then).
    static void StoreSamples(BYTE* line, std::ptrdiff_t i, D o) {
        D limited = _mm_min_pd(_mm_max_pd(o, _mm_setzero_pd()), _mm_set1_pd(65535.0));
        __m128i samples = _mm_cvttpd_epi32(limited);
        // Signed packing after a shift by 32768 keeps 0..65535 exact.
        __m128i shifted = _mm_sub_epi32(samples, _mm_set1_epi32(32768));
        // A sample of 40000 is shifted to 7232, packs unchanged, and flipping its top bit gives
        // 40000 again; packed without the shift it would be cut to 32767.
        __m128i packed = _mm_xor_si128(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(-32768));
        int pair = _mm_cvtsi128_si32(packed);
        // Copies four bytes, exactly two samples, so nothing after the pair is touched.
        std::memcpy(line + 2 * i, &pair, sizeof pair);
    }

    static void Widen(const BYTE* line, std::ptrdiff_t i, double* row) {
        int pair;
        std::memcpy(&pair, line + 2 * i, sizeof pair);
        // Interleaving with zeros widens without a sign: 65535 stays 65535 instead of becoming -1.
        __m128i samples = _mm_unpacklo_epi16(_mm_cvtsi32_si128(pair), _mm_setzero_si128());
        _mm_storeu_pd(row + i, _mm_cvtepi32_pd(samples));
    }
};

#include "render/line_kernel_loops.inc"

}  // namespace
}  // namespace line_kernel_sse2

const LineKernels& Sse2LineKernels() {
    static const LineKernels kernels{line_kernel_sse2::Correct,    line_kernel_sse2::Spread,
                                     line_kernel_sse2::Output,     line_kernel_sse2::Widen,
                                     line_kernel_sse2::ScaleGains, line_kernel_sse2::SumCounts,
                                     line_kernel_sse2::AddCounts};
    return kernels;
}
