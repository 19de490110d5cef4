// Per-line statistics of the line pipeline (see line_statistics.h).
#include "render/line_statistics.h"

#include <algorithm>

LineLevelGain::LineLevelGain(const CEffectParams& params, ScaleGainsFn scaleGains)
    : scaleGains_(scaleGains),
      levelDivRise_(params.levelFilter[0]),
      levelDivFall_(params.levelFilter[1]),
      meanCoef0_(params.levelFilter[2]),
      meanCoef1_(params.levelFilter[3] - params.levelFilter[2]),
      meanCoef2_(params.levelFilter[4] - params.levelFilter[3]),
      meanCoef3_(params.levelFilter[4]) {
    // Every count from the full width up gives the last entry.
    for (std::int64_t count = 0; count <= kFullWidth; ++count) {
        const std::int64_t q = (count * 255) / kFullWidth;
        coverageByCount_[count] = params.coverageTable[std::min<std::int64_t>(q, 255)];
    }
}

double LineLevelGain::MeanLevelGain(int channel, double mean, LONG line) {
    double* previous = previousMeans_[channel];
    // Lines before the first stand in as the first line itself.
    if (line == 0) previous[0] = previous[1] = previous[2] = mean;
    double e = ((previous[0] * meanCoef1_ + mean * meanCoef0_) + previous[1] * meanCoef2_) -
               previous[2] * meanCoef3_;
    previous[2] = previous[1];
    previous[1] = previous[0];
    previous[0] = mean;
    return 1 + e / (e < 0 ? levelDivFall_ : levelDivRise_);
}

void LineLevelGain::Compute(const std::uint32_t counts[kHistogramSize], LONG width, LONG line,
                            double scaled[kHistogramSize]) {
    // A bin counts at most one sample per dot of the line, so all sums of
    // counts fit in 32 bits.
    std::uint32_t total[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        for (int b = 0; b < kLevelBins; ++b) total[c] += counts[c * kLevelBins + b];
    }
    // One pass up the bins, the three channels side by side: the count of
    // samples at or above each bin (all less those below it), capped at the
    // full width for the coverage gain, and its sum over bins 1 to 127 (the
    // count above bin b, added after bin b), which is the sum of bin x count;
    // the running coverage sums take their three chains of additions side by
    // side.
    std::uint32_t above[3] = {total[0], total[1], total[2]};
    std::int64_t weighted[3] = {0, 0, 0};
    double acc[3] = {0, 0, 0};
    alignas(64) double sums[kHistogramSize];
    for (int b = 0; b < kLevelBins; ++b) {
        for (int c = 0; c < 3; ++c) {
            acc[c] += coverageByCount_[std::min<std::uint32_t>(above[c], kFullWidth)];
            sums[c * kLevelBins + b] = acc[c];
            above[c] -= counts[c * kLevelBins + b];
            weighted[c] += above[c];
        }
    }
    double gain[3];
    for (int c = 0; c < 3; ++c) {
        gain[c] = MeanLevelGain(c, static_cast<double>(weighted[c]) / width, line);
    }
    scaleGains_(sums, gain, scaled);
}
