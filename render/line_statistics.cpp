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
    // From the top bin down, the three channels side by side: the count of
    // samples at or above each bin, and their sum over bins 1 to 127, which
    // is the sum of bin x count.
    std::uint32_t cum[kLevelBins][3];
    std::uint32_t above[3] = {0, 0, 0};
    std::int64_t weighted[3] = {0, 0, 0};
    for (int b = kLevelBins - 1; b >= 0; --b) {
        for (int c = 0; c < 3; ++c) {
            above[c] += counts[c * kLevelBins + b];
            cum[b][c] = std::min<std::uint32_t>(above[c], kFullWidth);
            weighted[c] += b > 0 ? above[c] : 0;
        }
    }
    double gain[3];
    for (int c = 0; c < 3; ++c) {
        gain[c] = MeanLevelGain(c, static_cast<double>(weighted[c]) / width, line);
    }
    // The running coverage sums of the three channels side by side: each in
    // its own bin order, and the three chains of additions overlap.
    double acc[3] = {0, 0, 0};
    alignas(64) double sums[3 * kLevelBins];
    for (int b = 0; b < kLevelBins; ++b) {
        for (int c = 0; c < 3; ++c) {
            acc[c] += coverageByCount_[cum[b][c]];
            sums[c * kLevelBins + b] = acc[c];
        }
    }
    scaleGains_(sums, gain, scaled);
}
