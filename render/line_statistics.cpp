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
    std::int64_t counts[3 * kLevelBins] = {};
    for (int part = 0; part < parts; ++part) {
        for (int k = 0; k < 3 * kLevelBins; ++k) counts[k] += histograms[part][k];
    }
    double gain[3];
    std::int64_t cum[3][kLevelBins];
    for (int c = 0; c < 3; ++c) {
        const std::int64_t* channel = counts + c * kLevelBins;
        std::int64_t weighted = 0;
        for (int b = 0; b < kLevelBins; ++b) weighted += b * channel[b];
        gain[c] = MeanLevelGain(c, static_cast<double>(weighted) / width, line);
        std::int64_t above = 0;
        for (int b = kLevelBins - 1; b >= 0; --b) cum[c][b] = above += channel[b];
    }
    // The running coverage sums of the three channels side by side: each in
    // its own bin order, and the three chains of additions overlap. The share
    // is taken of the full print width of 1864 dots, whatever the width of
    // this print.
    double acc[3] = {0, 0, 0};
    double sums[3][kLevelBins];
    for (int b = 0; b < kLevelBins; ++b) {
        for (int c = 0; c < 3; ++c) {
            const std::int64_t q = (cum[c][b] * 255) / 1864;
            acc[c] += params_.coverageTable[std::min<std::int64_t>(q, 255)];
            sums[c][b] = acc[c];
        }
    }
    // The divisions do not depend on each other and run as vectors.
    for (int c = 0; c < 3; ++c) {
        double* out = scaled + c * kLevelBins;
        for (int b = 0; b < kLevelBins; ++b) out[b] = (sums[c][b] / (b + 1)) * gain[c];
    }
}
