// Prints and effect parameters for the line pipeline's tests and benchmark:
// 16-bit images laid out in either stride direction, parameters that leave a
// print unchanged, realistic calibration-like parameters and damaged ones.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "render/image.h"
#include "render/image_effect.h"

namespace fixtures {

// Samples of a print, top line first, three per dot.
struct Samples {
    LONG width = 0;
    LONG height = 0;
    std::vector<WORD> values;

    WORD& At(LONG y, LONG x, int c) { return values[(y * width + x) * 3 + c]; }
    WORD At(LONG y, LONG x, int c) const { return values[(y * width + x) * 3 + c]; }
};

inline Samples Uniform(LONG width, LONG height, WORD value) {
    return Samples{width, height, std::vector<WORD>(3 * width * height, value)};
}

// An image holding `samples`, stored bottom-up (strideSign > 0) or top-down,
// with `gap` spare bytes after every line, which the pipeline must not touch.
struct StoredImage {
    // Its bits point into `memory`, which owns the bytes, so the image can be used only as long as
    // this struct keeps them.
    PDImage image;
    std::unique_ptr<BYTE[]> memory;
    // Counts the gaps too, whereas lineBytes covers only the samples of one line.
    std::size_t size = 0;
    LONG lineBytes = 0;
    LONG gap = 0;
};

inline void Store(StoredImage& stored, const Samples& samples, int strideSign, LONG gap,
                  BYTE gapFill = 0xA5) {
    stored.lineBytes = 6 * samples.width;
    stored.gap = gap;
    const LONG step = stored.lineBytes + gap;
    stored.size = static_cast<std::size_t>(step) * samples.height;
    stored.memory = std::make_unique<BYTE[]>(stored.size);
    // Fills the whole block before the lines are copied in, so the gaps alone keep gapFill and a
    // later change there can be noticed.
    std::memset(stored.memory.get(), gapFill, stored.size);
    stored.image.bits = stored.memory.get();
    stored.image.stride = strideSign > 0 ? step : -step;
    // The origin is deliberately not zero; width and height come from the differences, which is
    // what Read relies on.
    stored.image.rect = RECTL{10, 20, 10 + samples.width, 20 + samples.height};
    for (LONG y = 0; y < samples.height; ++y) {
        std::memcpy(stored.image.Line(y), &samples.values[3 * y * samples.width], stored.lineBytes);
    }
}

// Undoes Store: the lines come back top first whichever way they are stored, and the gaps are left
// out.
inline Samples Read(const StoredImage& stored) {
    Samples samples{stored.image.Width(), stored.image.Height(), {}};
    samples.values.resize(3 * samples.width * samples.height);
    for (LONG y = 0; y < samples.height; ++y) {
        std::memcpy(&samples.values[3 * y * samples.width], stored.image.Line(y), stored.lineBytes);
    }
    return samples;
}

// Parameters under which the pipeline gives back every sample unchanged: no
// weights, unit coverage and end gains, and a mean-level filter of zeros.
inline std::unique_ptr<CEffectParams> IdentityParams() {
    auto params = std::make_unique<CEffectParams>();
    // Clears all weights and offsets at once; the values that must not be zero are set below, so
    // this has to come first.
    std::memset(params.get(), 0, sizeof *params);
    for (int c = 0; c < 3; ++c) {
        // Falls by 200 a level, from 60000 at level 0 to 9000 at level 255, which stays within a
        // WORD.
        for (int j = 0; j < 256; ++j) params->toneTable[c][j] = static_cast<WORD>(60000 - 200 * j);
    }
    for (double& g : params->coverageTable) g = 1.0;
    for (double& g : params->endGain) g = 1.0;
    // These two stay at 1 rather than zero; RealisticParams draws the same pair from 20 to 80,
    // while the entries after them are small weights.
    params->levelFilter[0] = 1.0;
    params->levelFilter[1] = 1.0;
    return params;
}

// Values of the kind a calibration file holds: small weights, gains near 1,
// spread weights whose doubled sum is 1, divisors well above 1.
inline std::unique_ptr<CEffectParams> RealisticParams(std::uint32_t seed) {
    std::mt19937 random(seed);
    // All draws share one generator, so the order of the calls fixes the result for a seed. A draw
    // added or moved changes every value after it.
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    auto params = IdentityParams();
    params->columnFlags = 2;
    for (int c = 0; c < 3; ++c) {
        for (int n = 0; n < kParamLines; ++n) {
            params->lineOffset[c][n] = std::uniform_int_distribution<int>(-60, 60)(random);
        }
        const double black = uniform(55000, 62000), white = uniform(2000, 6000);
        for (int j = 0; j < 256; ++j) {
            // A straight line from black at level 0 to white at level 255. With 55000 and 4000
            // each level takes off 200, so level 100 gives 35000.
            params->toneTable[c][j] = static_cast<WORD>(black + (white - black) * j / 255.0);
        }
    }
    // Rises from 1.0 to about 1.102. The random part can exceed the step of 0.0004, so
    // neighbouring entries need not be in order.
    for (int k = 0; k < 256; ++k) params->coverageTable[k] = 1.0 + 0.0004 * k + uniform(0, 1e-3);
    for (int k = 0; k < 128; ++k) {
        params->historyWeightPos[k] = 0.35 * std::exp(-k / 40.0) + uniform(0, 0.01);
        params->historyWeightNeg[k] = 0.30 * std::exp(-k / 35.0) + uniform(0, 0.01);
        params->correctionGainPos[k] = 0.08 + uniform(-0.01, 0.01);
        params->correctionGainNeg[k] = 0.06 + uniform(-0.01, 0.01);
    }
    for (int j = 0; j <= 10; ++j) {
        // Entry 5 is the middle of the eleven and gets no weight. The others shrink with distance
        // from it: at most 0.003 at entries 4 and 6, and 0.001 at 0 and 10.
        params->lineWeightPos[j] = j == 5 ? 0 : uniform(-0.004, 0.006) / (1 + std::abs(j - 5));
        params->lineWeightNeg[j] = j == 5 ? 0 : uniform(-0.004, 0.006) / (1 + std::abs(j - 5));
    }
    const double centre = uniform(0.2, 0.35), near = uniform(0.05, 0.1), mid = uniform(0.02, 0.05);
    params->spreadWeights[0] = centre;
    params->spreadWeights[1] = near;
    params->spreadWeights[2] = mid;
    // Takes what the other three leave of 0.5: 0.3, 0.08 and 0.04 leave 0.08. Their upper bounds
    // add up to 0.5, so this weight does not go below zero beyond rounding; widening a range above
    // would break that.
    params->spreadWeights[3] = 0.5 - centre - near - mid;
    params->levelFilter[0] = uniform(20, 80);
    params->levelFilter[1] = uniform(20, 80);
    params->levelFilter[2] = uniform(0.3, 0.6);
    params->levelFilter[3] = uniform(0.1, 0.3);
    params->levelFilter[4] = uniform(0.0, 0.1);
    for (int r = 0; r < 9; ++r) {
        for (int m = 0; m < 8; ++m) {
            // Nine rows of eight weights, scaled by row: rows 0 to 2 are negative, row 3 is all
            // zero and row 8 is the strongest, up to 0.1.
            params->sharpnessKernels[8 * r + m] = (r - 3) * uniform(0.005, 0.02);
        }
    }
    for (int r = 0; r <= 100; ++r) params->endGain[r] = 1.0 + 0.03 * std::exp(-r / 10.0);
    return params;
}

// A value that a damaged file could hold: NaN, infinities, huge and tiny
// magnitudes, signed zeros, or anything in a wide range.
inline double WildDouble(std::mt19937& random) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // 1e-310 is a subnormal double, 3e9 lies beyond a 32-bit signed integer, and 65535.5 is just
    // past the largest WORD.
    static constexpr double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                          kInf,
                                          -kInf,
                                          1e300,
                                          -1e300,
                                          1e-310,
                                          -0.0,
                                          0.0,
                                          3e9,
                                          -3e9,
                                          65535.5};
    int pick = std::uniform_int_distribution<int>(0, 24)(random);
    // Of 25 equally likely picks, 11 take a special value, 7 a number within 2 of zero and 7 one
    // of up to a million. The 11 must match the length of kSpecial.
    if (pick < 11) return kSpecial[pick];
    if (pick < 18) return std::uniform_real_distribution<double>(-2.0, 2.0)(random);
    return std::uniform_real_distribution<double>(-1e6, 1e6)(random);
}

// Realistic parameters with a random share of the values replaced by wild ones.
inline std::unique_ptr<CEffectParams> DamagedParams(std::uint32_t seed) {
    std::mt19937 random(seed);
    // RealisticParams starts its own generator from the seed, so values left undamaged equal those
    // of RealisticParams(seed).
    auto params = RealisticParams(seed);
    const double share = std::uniform_real_distribution<double>(0.0, 0.5)(random);
    // Draws once to decide and again only on a hit, so which values are hit depends on the order
    // of the calls below.
    auto maybe = [&](double& value) {
        if (std::uniform_real_distribution<double>(0.0, 1.0)(random) < share) {
            value = WildDouble(random);
        }
    };
    for (double& g : params->coverageTable) maybe(g);
    for (double* table : {params->historyWeightPos, params->historyWeightNeg,
                          params->correctionGainPos, params->correctionGainNeg}) {
        for (int k = 0; k < 128; ++k) maybe(table[k]);
    }
    for (int j = 0; j <= 10; ++j) {
        maybe(params->lineWeightPos[j]);
        maybe(params->lineWeightNeg[j]);
    }
    for (double& w : params->spreadWeights) maybe(w);
    for (double& f : params->levelFilter) maybe(f);
    for (double& k : params->sharpnessKernels) maybe(k);
    for (double& g : params->endGain) maybe(g);
    // Offsets are integers and cannot take a wild double, so they get the full 32-bit range,
    // extremes included.
    std::uniform_int_distribution<std::int32_t> anyInt(INT32_MIN, INT32_MAX);
    for (int c = 0; c < 3; ++c) {
        for (int n = 0; n < kParamLines; ++n) {
            if (std::uniform_real_distribution<double>(0.0, 1.0)(random) < share) {
                params->lineOffset[c][n] = anyInt(random);
            }
        }
        for (int j = 0; j < 256; ++j) {
            // Tone tables are replaced outright, whatever the share: any 16-bit pattern is a valid
            // WORD, but the levels no longer fall in order.
            params->toneTable[c][j] = static_cast<WORD>(random() & 0xFFFF);
        }
    }
    return params;
}

// A print with smooth areas, edges, fine noise and some saturated dots.
inline Samples RealisticSamples(LONG width, LONG height, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    Samples samples = Uniform(width, height, 0);
    const double phase = std::uniform_real_distribution<double>(0, 6.28)(random);
    for (LONG y = 0; y < height; ++y) {
        for (LONG x = 0; x < width; ++x) {
            // Tiles of 97 x 61 dots, with every third one along a row or column a flat block,
            // starting at the top left corner. Their borders give the print its hard edges.
            const bool block = ((x / 97) + (y / 61)) % 3 == 0;
            for (int c = 0; c < 3; ++c) {
                // The wave stays between 10000 and 50000, and each channel runs at its own rate
                // across the line, so the three do not move together.
                double base = 30000 + 20000 * std::sin(phase + 0.004 * x * (c + 1) + 0.003 * y);
                if (block) base = c == 1 ? 4000 : 58000;
                double value = base + noise(random);
                // Decided per sample, about one in 997, so one channel of a dot can be saturated
                // while the others are not.
                if (random() % 997 == 0) value = random() % 2 ? 0 : 65535;
                // Noise is unbounded and converting a double outside the WORD range is undefined,
                // so the clamp must come before the cast.
                samples.At(y, x, c) = static_cast<WORD>(std::clamp(value, 0.0, 65535.0));
            }
        }
    }
    return samples;
}

}  // namespace fixtures
