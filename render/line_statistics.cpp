// Per-line statistics of the line pipeline (see line_statistics.h).
#include "render/line_statistics.h"

#include <algorithm>

LineLevelGain::LineLevelGain(const CEffectParams& params)
    : params_(params),
      levelDivRise_(params.levelFilter[0]),
      levelDivFall_(params.levelFilter[1]),
      meanCoef0_(params.levelFilter[2]),
      meanCoef1_(params.levelFilter[3] - params.levelFilter[2]),
      meanCoef2_(params.levelFilter[4] - params.levelFilter[3]),
      meanCoef3_(params.levelFilter[4]) {}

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

void LineLevelGain::Compute(const std::uint32_t* const* histograms, int parts, LONG width,
                            LONG line, double scaled[3 * kLevelBins]) {
    for (int c = 0; c < 3; ++c) {
        std::int64_t counts[kLevelBins] = {};
        for (int part = 0; part < parts; ++part) {
            for (int b = 0; b < kLevelBins; ++b) counts[b] += histograms[part][c * kLevelBins + b];
        }
        std::int64_t weighted = 0;
        for (int b = 0; b < kLevelBins; ++b) weighted += b * counts[b];
        double gain = MeanLevelGain(c, static_cast<double>(weighted) / width, line);

        std::int64_t cum[kLevelBins];
        std::int64_t above = 0;
        for (int b = kLevelBins - 1; b >= 0; --b) cum[b] = above += counts[b];
        // The share is taken of the full print width of 1864 dots, whatever
        // the width of this print.
        // The running sum in bin order, then the divisions, which are
        // independent of each other and so run as vectors.
        double acc = 0;
        double sums[kLevelBins];
        for (int b = 0; b < kLevelBins; ++b) {
            std::int64_t q = (cum[b] * 255) / 1864;
            acc += params_.coverageTable[std::min<std::int64_t>(q, 255)];
            sums[b] = acc;
        }
        double* out = scaled + c * kLevelBins;
        for (int b = 0; b < kLevelBins; ++b) out[b] = (sums[b] / (b + 1)) * gain;
    }
}
