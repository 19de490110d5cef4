#include "tools/synthetic_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

#include "render/color_conversion.h"
#include "render/data_stream.h"
#include "render/effect_params_text.h"
#include "render/print_preparation.h"

namespace {

// Only the engine's raw output is used: the standard fixes it exactly, while
// the distributions may differ between libraries.
double Unit(std::mt19937& random) {
    return random() / 4294967296.0;
}

double Jitter(std::mt19937& random, double amplitude) {
    return (2 * Unit(random) - 1) * amplitude;
}

struct SpeedProfile {
    const char* file;
    const char* name;
    double toneHigh;  // print value at level 0
    double toneLow;   // print value at level 255
    double gamma;
};

// The fallback file drives the head a little softer than SuperFine, for
// dense prints.
constexpr SpeedProfile kProfiles[] = {
    {kFineParamFile, "Fine", 61000, 3600, 1.00},
    {kSuperFineParamFile, "SuperFine", 60000, 3200, 1.03},
    {kUltraFineParamFile, "UltraFine", 59000, 2800, 1.06},
    {kFallbackParamFile, "SuperFine fallback", 56500, 2600, 1.08},
};

void FillToneTables(CEffectParams& p, const SpeedProfile& speed, std::mt19937& random) {
    for (int c = 0; c < 3; ++c) {
        const double high = speed.toneHigh - 500 * c + Jitter(random, 200);
        const double low = speed.toneLow + 250 * c + Jitter(random, 100);
        const double gamma = speed.gamma + 0.02 * (c - 1);
        for (int j = 0; j < 256; ++j) {
            const double v = low + (high - low) * std::pow(1 - j / 255.0, gamma);
            p.toneTable[c][j] = static_cast<WORD>(std::lround(v));
        }
    }
}

// A few units of slow per-line variation, as a head calibration shows.
void FillLineOffsets(CEffectParams& p, std::mt19937& random) {
    for (int c = 0; c < 3; ++c) {
        const double period = 300 + 400 * Unit(random);
        const double phase = 2 * std::numbers::pi * Unit(random);
        for (int n = 0; n < kParamLines; ++n) {
            p.lineOffset[c][n] = static_cast<INT>(
                std::lround(3 * std::sin(2 * std::numbers::pi * n / period + phase)));
        }
    }
}

void FillCompensation(CEffectParams& p, std::mt19937& random) {
    for (int n = 0; n < 256; ++n) p.coverageTable[n] = 1.0 - 0.02 * std::pow(n / 255.0, 2);
    const double scale = 1 + Jitter(random, 0.1);
    for (int k = 0; k < 128; ++k) {
        p.historyWeightPos[k] = scale * (0.04 * std::exp(-k / 48.0) + 0.005);
        p.historyWeightNeg[k] = scale * (0.03 * std::exp(-k / 40.0) + 0.004);
        p.correctionGainPos[k] = 0.25 * std::exp(-k / 64.0) + 0.05;
        p.correctionGainNeg[k] = 0.20 * std::exp(-k / 64.0) + 0.04;
    }
    for (int n = 0; n <= 10; ++n) {
        const int distance = std::abs(n - 5);
        p.lineWeightPos[n] = distance == 0 ? 0.0 : 0.004 / distance;
        p.lineWeightNeg[n] = distance == 0 ? 0.0 : 0.003 / distance;
    }
    // Twice their sum is 1, so a uniform print keeps its level in the history.
    const double spread[4] = {0.35, 0.1, 0.04, 0.01};
    std::copy(spread, spread + 4, p.spreadWeights);
    // The three mean-level coefficients cancel on a steady print.
    const double level[5] = {4.0, 4.0, 0.0008, 0.0006, 0.0004};
    std::copy(level, level + 5, p.levelFilter);
    for (int n = 0; n <= 100; ++n) p.endGain[n] = n < 10 ? 0.97 + 0.003 * n : 1.0;
}

// Row r: weight s on the four edge neighbours and s / 2 on the diagonals,
// from clearly softening (row 0) to clearly sharpening (row 8).
void FillSharpness(CEffectParams& p) {
    constexpr bool kDiagonal[8] = {true, false, true, false, false, true, false, true};
    for (int r = 0; r < 9; ++r) {
        const double s = -0.08 + 0.025 * r;
        for (int m = 0; m < 8; ++m) p.sharpnessKernels[8 * r + m] = kDiagonal[m] ? s / 2 : s;
    }
}

// Four quarters of a 1864 x 1228 print: left and right strips of 466 dots,
// and the middle split at line 614. A sample is dense from 45000 on (levels
// below about 65 through the SuperFine tables). A quarter fails when three
// quarters of it are dense, or half of it while another quarter is half dense.
void FillDensityLimits(CEffectParams& p) {
    constexpr INT kQuarter = 466 * 1228;  // = 932 x 614
    constexpr INT kThreshold = 45000, kLow = kQuarter / 2, kHigh = kQuarter * 3 / 4;
    const INT head[19] = {466,        1398,       614,   kThreshold, kLow,       kHigh, kLow,
                          kThreshold, kLow,       kHigh, kLow,       kThreshold, kLow,  kHigh,
                          kLow,       kThreshold, kLow,  kHigh,      kLow};
    std::copy(head, head + 19, p.densityLimits);
}

std::string ParamFile(const SpeedProfile& speed, std::uint32_t seed, std::mt19937& random) {
    auto p = std::make_unique<CEffectParams>();
    std::memset(p.get(), 0, sizeof *p);
    p->columnFlags = 2;
    FillToneTables(*p, speed, random);
    FillLineOffsets(*p, random);
    FillCompensation(*p, random);
    FillSharpness(*p);
    FillDensityLimits(*p);
    const std::string header1 = std::string("SVR47D effect parameters, ") + speed.name +
                                " (synthetic calibration, seed " + std::to_string(seed) + ")";
    const std::string header2 =
        "line, offsetB, offsetG, offsetR, toneB, toneG, toneR, coverage, historyPos, "
        "historyNeg, gainPos, gainNeg, linePos, lineNeg, spread, spare, levelFilter, sharpness, "
        "endGain, spare2, density";
    return FormatEffectParams(*p, header1, header2);
}

// Node k near min(16 k, 255), with a small warm tint that fades to nothing at
// black and white.
std::string ColorTable(std::mt19937& random) {
    const double tint[3] = {-(2 + 2 * Unit(random)), Jitter(random, 0.5), 2 + 2 * Unit(random)};
    auto level = [&](int channel, int k) {  // channel 0 blue, 1 green, 2 red
        const double v =
            std::min(16 * k, 255) + tint[channel] * std::sin(std::numbers::pi * k / 16);
        return static_cast<char>(std::clamp<long>(std::lround(v), 0, 255));
    };
    std::string bytes;
    bytes.reserve(kColorTableFileBytes);
    // Blue slowest, red fastest; each entry blue, green, red.
    for (int b = 0; b < 17; ++b) {
        for (int g = 0; g < 17; ++g) {
            for (int r = 0; r < 17; ++r) {
                bytes += level(0, b);
                bytes += level(1, g);
                bytes += level(2, r);
            }
        }
    }
    return bytes;
}

// A fine matte texture: low-amplitude noise around a mid level, softened
// along the line. Samples are stored most significant byte first, the order
// in which they are sent.
std::string FinishPattern(std::mt19937& random) {
    std::string bytes(kPatternBytes, '\0');
    std::size_t at = 0;
    for (LONG y = 0; y < kPatternLines; ++y) {
        double previous = 0;
        for (LONG x = 0; x < kPatternWidth; ++x) {
            const double noise = 0.5 * Jitter(random, 1.0) + 0.5 * previous;
            previous = noise;
            const auto v = static_cast<std::uint16_t>(std::lround(30000 + 1200 * noise));
            bytes[at++] = static_cast<char>(v >> 8);
            bytes[at++] = static_cast<char>(v & 0xFF);
        }
    }
    return bytes;
}

}  // namespace

std::vector<CalibrationFile> SyntheticCalibration(std::uint32_t seed) {
    // Each file draws from its own stream, so one file's values do not
    // depend on how many numbers another took.
    auto stream = [seed](std::uint32_t index) { return std::mt19937(seed + 0x9E3779B9u * index); };
    std::vector<CalibrationFile> files;
    auto random = stream(0);
    files.push_back({kColorTableFileName, ColorTable(random)});
    for (std::uint32_t i = 0; i < std::size(kProfiles); ++i) {
        random = stream(1 + i);
        files.push_back({kProfiles[i].file, ParamFile(kProfiles[i], seed, random)});
    }
    random = stream(5);
    files.push_back({kPatternFileName, FinishPattern(random)});
    return files;
}
