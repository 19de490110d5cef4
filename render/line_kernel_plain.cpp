// The line kernel passes one sample at a time in portable C++: the fallback
// for processors without the vector builds, and a check on them in the tests.
#include <algorithm>
#include <cstring>

#include "render/line_kernel.h"
#include "render/saturate.h"

namespace line_kernel_plain {
namespace {

// One-lane form of the vector operations: D is a bare double and a mask is a bool. The loops
// included below are compiled against these names, so V has to come before the include.
struct V {
    static constexpr std::ptrdiff_t kLanes = 1;
    using D = double;

    static D Load(const double* p) { return *p; }
    static void Store(double* p, D v) { *p = v; }
    static D Set(double x) { return x; }
    static D Zero() { return 0.0; }
    static D Add(D a, D b) { return a + b; }
    static D Sub(D a, D b) { return a - b; }
    static D Mul(D a, D b) { return a * b; }
    static D Div(D a, D b) { return a / b; }
    static bool Less(D a, D b) { return a < b; }
    static D Select(bool mask, D yes, D no) { return mask ? yes : no; }

    // min(|trunc(value)| >> 9, 127), plus 128 when trunc(value) is negative.
    static D Lookup(const double* table, D value) {
        const std::int32_t n = SaturatingTrunc(value);
        // Negated as unsigned, since the lowest int has no positive counterpart. For -1500.7, n is
        // -1500, the magnitude 1500 and k 2, so entry 130 is read; -0.5 truncates to 0 and reads
        // entry 0.
        const std::uint32_t magnitude =
            n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
        const std::uint32_t k = std::min<std::uint32_t>(magnitude >> 9, 127);
        return table[n < 0 ? 128 + k : k];
    }

    static void LevelAndIndex(D level, const std::int32_t* base, double* levelOut,
                              std::int32_t* indexOut) {
        std::int32_t bin;
        if (level > 65535) {
            level = 65535;
            bin = 127;
        } else if (level < 0) {
            level = 0;
            bin = 0;
        } else {
            // NaN fails both comparisons and arrives here, so the stored level stays NaN. A level
            // of 1300 gives bin 2, and 65535 gives 127, the last bin.
            bin = SaturatingTrunc(level) >> 9;
        }
        *levelOut = level;
        *indexOut = bin + *base;
    }

    static D Gather(const double* table, const std::int32_t* index) { return table[*index]; }

    static void StoreSamples(BYTE* line, std::ptrdiff_t i, D o);
    static void Widen(const BYTE* line, std::ptrdiff_t i, double* row) {
        WORD sample;
        // Copied as bytes because a BYTE pointer does not promise WORD alignment.
        std::memcpy(&sample, line + 2 * i, sizeof sample);
        row[i] = sample;
    }
};

#include "render/line_kernel_loops.inc"

void V::StoreSamples(BYTE* line, std::ptrdiff_t i, D o) {
    const WORD sample = OutputSample(o);
    std::memcpy(line + 2 * i, &sample, sizeof sample);
}

}  // namespace
}  // namespace line_kernel_plain

const LineKernels& PlainLineKernels() {
    // Initialised once, on the first call, in the field order of LineKernels; the returned
    // reference stays valid after that.
    static const LineKernels kernels{line_kernel_plain::Correct,    line_kernel_plain::Spread,
                                     line_kernel_plain::Output,     line_kernel_plain::Widen,
                                     line_kernel_plain::ScaleGains, line_kernel_plain::SumCounts,
                                     line_kernel_plain::AddCounts};
    return kernels;
}
