// Per-line statistics of the line pipeline: the mean bin of the line, the
// mean-level gain it gives against the three lines before, and the coverage
// gain by bin, multiplied into one output gain per channel and bin.
#pragma once

#include <cstdint>

#include "render/image_effect.h"
#include "render/line_kernel.h"

class LineLevelGain {
  public:
    LineLevelGain(const CEffectParams& params, ScaleGainsFn scaleGains);

    // `counts` holds the 3 x 128 counts of line `line` of a print `width`
    // dots wide; lines arrive in order from 0.
    // Fills scaled[128 c + b] = coverage gain x mean-level gain.
    void Compute(const std::uint32_t counts[kHistogramSize], LONG width, LONG line,
                 double scaled[kHistogramSize]);

  private:
    // The coverage share is taken of the full print width of this many dots,
    // whatever the width of the print.
    static constexpr std::int64_t kFullWidth = 1864;

    double MeanLevelGain(int channel, double mean, LONG line);

    ScaleGainsFn scaleGains_;
    double levelDivRise_, levelDivFall_;
    double meanCoef0_, meanCoef1_, meanCoef2_, meanCoef3_;
    double previousMeans_[3][3] = {};  // per channel: lines L-1, L-2, L-3
    // The coverage gain by the count of samples at or above a bin, up to the
    // full print width.
    double coverageByCount_[kFullWidth + 1];
};
