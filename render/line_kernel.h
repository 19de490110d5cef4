// The per-sample passes of the line pipeline over a span of one line, built
// once in portable C++, and once each for SSE2 (always present on x86-64),
// AVX2 and AVX-512, picked at run time. Every lane performs the same double
// operations in the same order as the step-by-step pipeline, so every build
// gives the same bytes.
//
// Spans run over whole vectors: a span's end may pass the line's last sample
// into the padding every working row carries, except where a pass writes the
// image, which it never writes past the line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

// Lanes of the widest build; span boundaries inside a line are multiples of it.
inline constexpr std::ptrdiff_t kLineKernelLanes = 8;

// Bins of a channel's level histogram and output gain table.
inline constexpr int kLevelBins = 128;
inline constexpr int kHistogramSize = 3 * kLevelBins;
// Copies of a line's histogram counted by sample position, so that
// consecutive increments of one bin (every third sample in a smooth area) do
// not wait on each other through memory.
inline constexpr int kHistogramCopies = 4;

// scaled[128 c + b] = (sums[128 c + b] / (b + 1)) x gain[c] for the three
// channels, each division and product as written.
using ScaleGainsFn = void (*)(const double* sums, const double gain[3], double* scaled);

// Tables of one print, read by the correction pass.
struct CorrectionTables {
    // Weight tables indexed by WeightIndex: entries 0..127 for a non-negative
    // truncated value, 128..255 for a negative one.
    double historyWeights[256];
    double correctionGains[256];
    // Each weight once per lane of the widest build: a pass loads them as
    // vectors instead of spreading every one over a register on each call.
    alignas(64) double lineWeightPos[11][kLineKernelLanes];
    alignas(64) double lineWeightNeg[11][kLineKernelLanes];
    alignas(64) double sharpKernel[8][kLineKernelLanes];
    bool sharp;
};

// One line's correction over [begin, end) (multiples of kLineKernelLanes).
struct CorrectionSpan {
    const double* rows[11];  // ring rows at sample 0; row 5 is the current line
    // Sample k's line offset and histogram base (128 x channel) at entry
    // k mod 12, extended to 16 entries so a vector never reads past them.
    const double* lineOffsets;
    const std::int32_t* channelBase;
    const double* history;
    double* state;
    double* level;             // the clamped level of each sample
    std::int32_t* levelIndex;  // its bin plus the channel base
    std::ptrdiff_t begin;
    std::ptrdiff_t end;
};

struct LineKernels {
    void (*correct)(const CorrectionTables& tables, const CorrectionSpan& span);
    // history[i] from state[i - 9 .. i + 9] over [begin, end) in whole vectors.
    void (*spread)(const double weights[4], const double* state, double* history,
                   std::ptrdiff_t begin, std::ptrdiff_t end);
    // Writes the final samples [begin, end) of an image line; end is exact.
    void (*output)(const double* scaledGain, double endGain, const double* level,
                   const std::int32_t* levelIndex, BYTE* line, std::ptrdiff_t begin,
                   std::ptrdiff_t end);
    // Samples [begin, end) of an image line as doubles; end is exact.
    void (*widen)(const BYTE* line, double* row, std::ptrdiff_t begin, std::ptrdiff_t end);
    ScaleGainsFn scaleGains;
    // sums[k] = the kHistogramCopies copies' counts of entry k added up, and
    // the same in 16 bits into `narrow` unless it is null (counts that fit).
    void (*sumCounts)(const std::uint32_t* copies, std::uint32_t* sums, std::uint16_t* narrow);
    // sums[k] += more[k] over a histogram.
    void (*addCounts)(const std::uint16_t* more, std::uint32_t* sums);
};

const LineKernels& PlainLineKernels();
const LineKernels& Sse2LineKernels();
const LineKernels& Avx2LineKernels();
const LineKernels& Avx512LineKernels();
