// The line compensation and sharpness pipeline: its rules on small prints
// whose result can be worked out by hand, its skip cases, damaged parameters,
// and the optimised builds against the step-by-step pipeline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "platform/memory/large_block.h"
#include "render/image_effect.h"
#include "render/line_pipeline.h"
#include "render/tests/process_fixtures.h"
#include "render/tests/process_literal.h"

namespace {

using fixtures::Samples;
using fixtures::StoredImage;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Samples RunProcess(const Samples& input, const CEffectParams& params, int sharpRow,
                   int strideSign = -1) {
    StoredImage stored;
    fixtures::Store(stored, input, strideSign, 0);
    CImageEffect35 effect;
    EXPECT_EQ(effect.Process(stored.image, params, sharpRow), kTrue);
    return fixtures::Read(stored);
}

Samples RunLiteral(const Samples& input, const CEffectParams& params, int sharpRow,
                   std::vector<double>* history = nullptr) {
    StoredImage stored;
    fixtures::Store(stored, input, -1, 0);
    literal::LinePipeline pipeline(stored.image, params, sharpRow);
    EXPECT_EQ(pipeline.Run(), kTrue);
    if (history) *history = pipeline.History();
    return fixtures::Read(stored);
}

// Bit patterns, with every NaN as one: which NaN an operation passes on
// depends on operand order, which the compiler may swap in + and x.
std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double value = std::isnan(values[i]) ? kNaN : values[i];
        std::memcpy(&bits[i], &value, sizeof value);
    }
    return bits;
}

// How two threads share a print of the tests, at fixed lines: their own
// timing would leave the short prints to one.
enum class Sharing {
    kFromFirstLine,
    kSoloHalfway,  // one thread takes over after the middle line
    kJoinAThird,   // the first thread works alone up to a third of the lines
    kWhenRunning,  // the partner joins once its thread runs, as in the driver
};

struct Variant {
    LineKernelSet kernels;
    int threads;
    Sharing sharing;
    const char* name;
};

constexpr Variant kVariants[] = {
    {LineKernelSet::kPlain, 1, Sharing::kFromFirstLine, "plain"},
    {LineKernelSet::kPlain, 2, Sharing::kFromFirstLine, "plain two threads"},
    {LineKernelSet::kSse2, 1, Sharing::kFromFirstLine, "sse2"},
    {LineKernelSet::kSse2, 2, Sharing::kFromFirstLine, "sse2 two threads"},
    {LineKernelSet::kAvx2, 1, Sharing::kFromFirstLine, "avx2"},
    {LineKernelSet::kAvx2, 2, Sharing::kFromFirstLine, "avx2 two threads"},
    {LineKernelSet::kAvx512, 1, Sharing::kFromFirstLine, "avx512"},
    {LineKernelSet::kAvx512, 2, Sharing::kFromFirstLine, "avx512 two threads"},
    {LineKernelSet::kAvx512, 2, Sharing::kSoloHalfway, "avx512 two threads, then one"},
    {LineKernelSet::kAvx512, 2, Sharing::kJoinAThird, "avx512 one thread, then two"},
    {LineKernelSet::kAvx512, 2, Sharing::kWhenRunning, "avx512 two threads as they run"}};

LinePipelineOptions OptionsOf(const Variant& variant, LONG height, std::vector<double>* history) {
    LinePipelineOptions options{variant.kernels, variant.threads};
    options.finalHistory = history;
    if (variant.sharing == Sharing::kSoloHalfway) options.soloAfterLine = height / 2;
    if (variant.sharing != Sharing::kWhenRunning) {
        options.partnerFromLine = variant.sharing == Sharing::kJoinAThird ? height / 3 : 0;
    }
    return options;
}

// Every build of the optimised pipeline, and Process itself, against the
// step-by-step pipeline: the same samples and the same final history, bit for bit.
void ExpectSameAsLiteral(const Samples& input, const CEffectParams& params, int sharpRow,
                         int strideSign, const std::string& context) {
    std::vector<double> expectedHistory;
    const Samples expected = RunLiteral(input, params, sharpRow, &expectedHistory);
    for (const Variant& variant : kVariants) {
        if (!LineKernelSetSupported(variant.kernels)) continue;
        StoredImage stored;
        fixtures::Store(stored, input, strideSign, 4);
        std::vector<double> history;
        EXPECT_EQ(RunLinePipeline(stored.image, params, sharpRow,
                                  OptionsOf(variant, input.height, &history)),
                  kTrue);
        ASSERT_EQ(fixtures::Read(stored).values, expected.values)
            << context << ", " << variant.name;
        ASSERT_EQ(Bits(history), Bits(expectedHistory)) << context << ", " << variant.name;
    }
    ASSERT_EQ(RunProcess(input, params, sharpRow, strideSign).values, expected.values) << context;
}

TEST(LinePipeline, IdentityParametersKeepEverySample) {
    const Samples input = fixtures::RealisticSamples(37, 9, 1);
    EXPECT_EQ(RunProcess(input, *fixtures::IdentityParams(), 4).values, input.values);
}

TEST(LinePipeline, EndGainFollowsTheLinesLeftUpToOneHundred) {
    auto params = fixtures::IdentityParams();
    for (int r = 0; r <= 100; ++r) params->endGain[r] = 1.0 - r / 512.0;
    const LONG height = 110;
    Samples output = RunProcess(fixtures::Uniform(5, height, 40000), *params, -1);
    for (LONG line = 0; line < height; ++line) {
        const int r = std::min<int>(height - 1 - line, 100);
        EXPECT_EQ(output.At(line, 2, 1), static_cast<WORD>(40000 - 78.125 * r)) << "line " << line;
    }
    EXPECT_EQ(output.At(height - 1, 0, 0), 40000);  // the last line: endGain[0]
    EXPECT_EQ(output.At(9, 0, 0), 32187);           // 100 lines before the end: endGain[100]
    EXPECT_EQ(output.At(0, 0, 0), 32187);
}

// A print at the white level has nothing to correct on its first line; later
// lines keep it only when the spread weights give the history back unchanged.
TEST(LinePipeline, UniformWhitePrintKeepsItsValueWhileTheSpreadPreservesIt) {
    struct Case {
        double spread[4];
        bool laterLinesKept;
    } cases[] = {{{0.25, 0.125, 0.0625, 0.0625}, true}, {{0.3, 0.1, 0.05, 0.02}, false}};
    for (const Case& testCase : cases) {
        auto params = fixtures::RealisticParams(7);
        std::copy_n(testCase.spread, 4, params->spreadWeights);
        const double filter[5] = {8, 8, 0.5, 0.25, 0.125};  // exact sums: gain 1 for equal means
        std::copy_n(filter, 5, params->levelFilter);
        for (auto& offsets : params->lineOffset)
            std::fill(std::begin(offsets), std::end(offsets), 0);
        for (double& g : params->coverageTable) g = 1.0;
        for (double& g : params->endGain) g = 1.0;
        Samples input = fixtures::Uniform(20, 6, 0);
        for (LONG y = 0; y < 6; ++y) {
            for (LONG x = 0; x < 20; ++x) {
                for (int c = 0; c < 3; ++c) input.At(y, x, c) = params->toneTable[c][255];
            }
        }
        const Samples output = RunProcess(input, *params, 4);
        for (LONG x = 0; x < 20; ++x) EXPECT_EQ(output.At(0, x, 2), input.At(0, x, 2));
        EXPECT_EQ(output.At(1, 10, 0) == input.At(1, 10, 0), testCase.laterLinesKept);
        EXPECT_EQ(output.values == input.values, testCase.laterLinesKept);
    }
}

// Lines of one level each (bin 40 or 80); the first line stands in for the
// lines before it, so it and the lines after it get the gains worked out here.
TEST(LinePipeline, MeanLevelGainComparesWithTheThreeLinesBefore) {
    auto params = fixtures::IdentityParams();
    const double filter[5] = {64, 32, 0.5, 0.25, 0.125};
    std::copy_n(filter, 5, params->levelFilter);
    const WORD lineValue[6] = {40 * 512 + 256, 80 * 512 + 256, 80 * 512 + 256,
                               80 * 512 + 256, 80 * 512 + 256, 40 * 512 + 256};
    const WORD expected[6] = {20736, 54096, 47656, 44436, 41216, 7776};
    Samples input = fixtures::Uniform(8, 6, 0);
    for (LONG y = 0; y < 6; ++y) {
        std::fill_n(&input.At(y, 0, 0), 3 * 8, lineValue[y]);
    }
    const Samples output = RunProcess(input, *params, -1);
    for (LONG y = 0; y < 6; ++y) EXPECT_EQ(output.At(y, 3, 1), expected[y]) << "line " << y;
}

// Half the dots end above 65535 after the line offset, half in bin 9: the
// coverage gain of bin 127 averages 10 bins at full coverage (entry 255) and
// 118 at half (1864 / 2 x 255 / 1864 = entry 127).
TEST(LinePipeline, LevelAboveTheTopCountsInBin127AndScalesFrom65535) {
    auto params = fixtures::IdentityParams();
    for (double& g : params->coverageTable) g = 7.0;
    params->coverageTable[255] = 1.0;
    params->coverageTable[127] = 0.5;
    params->lineOffset[0][0] = params->lineOffset[1][0] = 1000;
    params->lineOffset[2][0] = -70000;
    Samples input = fixtures::Uniform(1864, 1, 4000);
    std::fill_n(&input.At(0, 932, 0), 3 * 932, 65000);
    const Samples output = RunProcess(input, *params, -1);
    const WORD top = static_cast<WORD>(65535 * (69.0 / 128));
    for (LONG x : {0, 931}) {
        EXPECT_EQ(output.At(0, x, 0), 5000);
        EXPECT_EQ(output.At(0, x, 2), 0);
    }
    for (LONG x : {932, 1863}) {
        EXPECT_EQ(output.At(0, x, 1), top);
        EXPECT_EQ(output.At(0, x, 2), 0);
    }
}

TEST(LinePipeline, CoverageShareIsTakenOfTheFullPrintWidth) {
    auto params = fixtures::IdentityParams();
    for (int q = 215; q < 256; ++q) params->coverageTable[q] = 1e300;
    struct Case {
        LONG width;
        WORD expected;
    } cases[] = {{1568, 30000}, {1864, 65535}, {2000, 65535}};
    for (const Case& testCase : cases) {
        const Samples output = RunProcess(fixtures::Uniform(testCase.width, 2, 30000), *params, -1);
        EXPECT_EQ(output.At(1, testCase.width - 1, 2), testCase.expected) << testCase.width;
        EXPECT_EQ(output.At(0, 0, 0), testCase.expected) << testCase.width;
    }
}

// In a one-line print every ring row holds that line, so no line weight can
// act; with a second line they do.
TEST(LinePipeline, OneLinePrintHasNoLineDifferences) {
    auto params = fixtures::RealisticParams(3);
    auto heavier = fixtures::RealisticParams(3);
    for (int j = 0; j <= 10; ++j) {
        heavier->lineWeightPos[j] *= 1000;
        heavier->lineWeightNeg[j] *= 1000;
    }
    const Samples one = fixtures::RealisticSamples(50, 1, 5);
    EXPECT_EQ(RunProcess(one, *params, 4).values, RunProcess(one, *heavier, 4).values);
    const Samples two = fixtures::RealisticSamples(50, 2, 5);
    EXPECT_NE(RunProcess(two, *params, 4).values, RunProcess(two, *heavier, 4).values);
}

TEST(LinePipeline, SharpnessRowOutsideTheTableIsNoneOrTheLastRow) {
    const Samples input = fixtures::RealisticSamples(40, 12, 9);
    auto params = fixtures::RealisticParams(11);
    auto noKernels = fixtures::RealisticParams(11);
    std::fill(std::begin(noKernels->sharpnessKernels), std::end(noKernels->sharpnessKernels), kNaN);
    const Samples none = RunProcess(input, *params, -1);
    EXPECT_EQ(RunProcess(input, *noKernels, -1).values, none.values);
    EXPECT_EQ(RunProcess(input, *params, -7).values, none.values);
    EXPECT_NE(RunProcess(input, *params, 0).values, none.values);
    EXPECT_EQ(RunProcess(input, *params, 12).values, RunProcess(input, *params, 8).values);
}

TEST(LinePipeline, SkipsDegenerateImagesAndParametersWithoutTouchingThePrint) {
    struct Case {
        const char* name;
        std::function<void(PDImage&, CEffectParams&)> damage;
    } cases[] = {
        {"no width", [](PDImage& image, CEffectParams&) { image.rect.right = image.rect.left; }},
        {"negative width", [](PDImage& image, CEffectParams&) { image.rect.right -= 20; }},
        {"no height", [](PDImage& image, CEffectParams&) { image.rect.bottom = image.rect.top; }},
        {"negative height", [](PDImage& image, CEffectParams&) { image.rect.top += 20; }},
        {"zero stride", [](PDImage& image, CEffectParams&) { image.stride = 0; }},
        {"rise divisor below 1", [](PDImage&, CEffectParams& p) { p.levelFilter[0] = 0.999; }},
        {"fall divisor below 1", [](PDImage&, CEffectParams& p) { p.levelFilter[1] = -5; }},
    };
    const Samples input = fixtures::RealisticSamples(12, 8, 2);
    for (const Case& testCase : cases) {
        auto params = fixtures::RealisticParams(4);
        StoredImage stored;
        fixtures::Store(stored, input, 1, 2);
        std::vector<BYTE> before(stored.memory.get(), stored.memory.get() + stored.size);
        testCase.damage(stored.image, *params);
        CImageEffect35 effect;
        EXPECT_EQ(effect.Process(stored.image, *params, 4), kFalse) << testCase.name;
        EXPECT_EQ(std::vector<BYTE>(stored.memory.get(), stored.memory.get() + stored.size), before)
            << testCase.name;
    }
}

// Bottom-up and top-down storage (with spare bytes after each line) give the
// same print, processed from its top line; the spare bytes stay as they were.
// The working rows come from the large-block service in one request.
TEST(LinePipeline, NoMemoryForTheWorkingRowsLeavesThePrintUntouched) {
    const Samples input = fixtures::RealisticSamples(600, 80, 3);
    auto params = fixtures::RealisticParams(5);
    for (int threads : {1, 2}) {
        StoredImage stored;
        fixtures::Store(stored, input, 1, 2);
        const std::vector<BYTE> before(stored.memory.get(), stored.memory.get() + stored.size);
        FailLargeBlockRequests(0, 1);
        EXPECT_EQ(RunLinePipeline(stored.image, *params, 4, {LineKernelSet::kAuto, threads}),
                  kFalse)
            << threads << " threads";
        EXPECT_EQ(PendingLargeBlockFailures(), 0) << threads << " threads";
        FailLargeBlockRequests(0, 0);
        EXPECT_EQ(std::vector<BYTE>(stored.memory.get(), stored.memory.get() + stored.size), before)
            << threads << " threads";
    }
}

TEST(LinePipeline, BothStrideDirectionsProcessFromTheTopLine) {
    const Samples input = fixtures::RealisticSamples(40, 30, 6);
    auto params = fixtures::RealisticParams(8);
    const Samples expected = RunLiteral(input, *params, 5);
    for (int strideSign : {1, -1}) {
        StoredImage stored;
        fixtures::Store(stored, input, strideSign, 10);
        CImageEffect35 effect;
        EXPECT_EQ(effect.Process(stored.image, *params, 5), kTrue);
        EXPECT_EQ(fixtures::Read(stored).values, expected.values) << strideSign;
        for (LONG y = 0; y < 30; ++y) {
            const BYTE* gap = stored.image.Line(y) + stored.lineBytes;
            for (LONG k = 0; k < stored.gap; ++k) ASSERT_EQ(gap[k], 0xA5) << strideSign;
        }
    }
    EXPECT_NE(expected.values, input.values);
}

// Damaged tables must give defined samples: NaN results end as 0, values past
// the integer range saturate, and every build agrees with the literal one.
TEST(LinePipeline, NonFiniteParametersGiveDefinedSamples) {
    struct Case {
        const char* name;
        std::function<void(CEffectParams&)> damage;
        int expectedAll;  // the one value of every sample, or -1 when not fixed
    } cases[] = {
        {"NaN end gain", [](CEffectParams& p) { std::fill_n(p.endGain, 101, kNaN); }, 0},
        {"NaN history weights",
         [](CEffectParams& p) {
             std::fill_n(p.historyWeightPos, 128, kNaN);
             std::fill_n(p.historyWeightNeg, 128, kNaN);
         },
         0},
        {"NaN mean-level divisor", [](CEffectParams& p) { p.levelFilter[0] = kNaN; }, -1},
        {"infinite line weights", [](CEffectParams& p) { std::fill_n(p.lineWeightPos, 11, kInf); },
         -1},
        {"history blown past the integer range",
         [](CEffectParams& p) {
             std::fill_n(p.historyWeightPos, 128, 1e300);
             std::fill_n(p.historyWeightNeg, 128, -1e300);
         },
         -1},
        {"huge correction gains",
         [](CEffectParams& p) {
             std::fill_n(p.correctionGainPos, 128, -1e200);
             std::fill_n(p.correctionGainNeg, 128, 1e200);
         },
         -1},
        {"extreme line offsets",
         [](CEffectParams& p) {
             for (int n = 0; n < kParamLines; ++n) {
                 p.lineOffset[0][n] = INT32_MIN;
                 p.lineOffset[1][n] = INT32_MAX;
             }
         },
         -1},
        {"infinite spread", [](CEffectParams& p) { p.spreadWeights[2] = -kInf; }, -1},
    };
    const Samples input = fixtures::RealisticSamples(30, 14, 12);
    for (const Case& testCase : cases) {
        auto params = fixtures::RealisticParams(13);
        testCase.damage(*params);
        ExpectSameAsLiteral(input, *params, 4, -1, testCase.name);
        if (testCase.expectedAll >= 0) {
            const Samples output = RunProcess(input, *params, 4);
            EXPECT_EQ(output.values, std::vector<WORD>(output.values.size(), testCase.expectedAll))
                << testCase.name;
        }
    }

    // An infinite end gain makes every sample with a level above 0 full.
    auto params = fixtures::IdentityParams();
    std::fill_n(params->endGain, 101, kInf);
    Samples input2 = fixtures::Uniform(6, 3, 1234);
    input2.At(1, 2, 0) = 0;
    Samples expected = fixtures::Uniform(6, 3, 65535);
    expected.At(1, 2, 0) = 0;
    EXPECT_EQ(RunProcess(input2, *params, -1).values, expected.values);
}

Samples RandomSamples(LONG width, LONG height, std::mt19937& random) {
    switch (random() % 4) {
        case 0:
            return fixtures::RealisticSamples(width, height, random());
        case 1:
            return fixtures::Uniform(width, height, static_cast<WORD>(random()));
        default: {
            Samples samples = fixtures::Uniform(width, height, 0);
            const unsigned spread = 1u << (random() % 17);
            const unsigned base = random() % 65536;
            for (WORD& value : samples.values) {
                value = static_cast<WORD>(std::min<std::uint64_t>(65535, base + random() % spread));
            }
            return samples;
        }
    }
}

TEST(LinePipeline, OptimisedBuildsMatchTheLiteralPipelineByteForByte) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 160; ++round) {
        LONG width;
        switch (round % 8) {
            case 0:
                width = 1;
                break;
            case 1:
                width = 1 + random() % 12;
                break;
            case 2:
                width = 1864;
                break;
            default:
                width = 1 + random() % 300;
                break;
        }
        const LONG height = width == 1864 ? 3 + random() % 10 : 1 + random() % 20;
        const Samples input = RandomSamples(width, height, random);
        const std::uint32_t seed = random();
        auto params =
            random() % 3 == 0 ? fixtures::DamagedParams(seed) : fixtures::RealisticParams(seed);
        if (params->levelFilter[0] < 1.0) params->levelFilter[0] = 1.0;
        if (params->levelFilter[1] < 1.0) params->levelFilter[1] = 2.0;
        const int sharpRow = static_cast<int>(random() % 10) - 1;
        const int strideSign = random() % 2 ? 1 : -1;
        ExpectSameAsLiteral(input, *params, sharpRow, strideSign,
                            "round " + std::to_string(round) + ", " + std::to_string(width) +
                                " x " + std::to_string(height));
    }
}

// Widths that leave part of a vector at the end of every line for every
// build, heights below the ring's 11 lines, and each sharpness row in turn.
TEST(LinePipeline, EveryBuildMatchesTheLiteralPipelineOnRaggedAndShortPrints) {
    std::mt19937 random(1511);
    const LONG widths[] = {1, 7, 15, 17, 33, 100};
    int sharpRow = -1;
    for (LONG width : widths) {
        for (LONG height = 1; height <= 10; ++height) {
            const Samples input = RandomSamples(width, height, random);
            auto params = fixtures::RealisticParams(random());
            ExpectSameAsLiteral(input, *params, sharpRow, height % 2 ? 1 : -1,
                                std::to_string(width) + " x " + std::to_string(height) +
                                    ", sharpness row " + std::to_string(sharpRow));
            sharpRow = sharpRow == 8 ? -1 : sharpRow + 1;
        }
    }
}

// Two threads whose split moves between stretches of lines, to the smallest
// and largest share either part may take and back, on prints tall enough for
// several stretches, narrow ones included where the smallest share is a few
// vectors; with the hand-over to one thread in the middle of a stretch too.
TEST(LinePipeline, EveryBuildMatchesTheLiteralPipelineWhenTheSplitMoves) {
    const std::vector<double> shares = {0.0, 1.0, 0.3, 0.7, 0.5};
    const struct Case {
        LONG width, height, soloAfterLine;
    } cases[] = {{22, 300, -1}, {45, 40, -1}, {301, 600, -1}, {100, 330, 100}};
    std::mt19937 random(1513);
    for (const Case& testCase : cases) {
        const Samples input = RandomSamples(testCase.width, testCase.height, random);
        auto params = fixtures::RealisticParams(random());
        std::vector<double> expectedHistory;
        const Samples expected = RunLiteral(input, *params, 2, &expectedHistory);
        for (LineKernelSet kernels : {LineKernelSet::kPlain, LineKernelSet::kSse2,
                                      LineKernelSet::kAvx2, LineKernelSet::kAvx512}) {
            if (!LineKernelSetSupported(kernels)) continue;
            const std::string context = std::to_string(testCase.width) + " x " +
                                        std::to_string(testCase.height) + ", " +
                                        LineKernelSetName(kernels);
            StoredImage stored;
            fixtures::Store(stored, input, -1, 4);
            std::vector<double> history;
            LinePipelineOptions options{kernels, 2, testCase.soloAfterLine, &history};
            options.firstPartShares = &shares;
            options.partnerFromLine = 0;
            EXPECT_EQ(RunLinePipeline(stored.image, *params, 2, options), kTrue);
            ASSERT_EQ(fixtures::Read(stored).values, expected.values) << context;
            ASSERT_EQ(Bits(history), Bits(expectedHistory)) << context;
        }
    }
}

// The mean-level filter at the edges of what it accepts and of what its sums
// can give: divisors of exactly 1 and just above, infinite ones, coefficients
// that cancel for equal means (e exactly 0 takes the rise divisor), and
// coefficients that overflow.
TEST(LinePipeline, EveryBuildMatchesTheLiteralPipelineAtLevelFilterEdges) {
    const double above1 = std::nextafter(1.0, 2.0);
    const struct Case {
        const char* name;
        double filter[5];
    } cases[] = {
        {"unit divisors", {1.0, 1.0, 0.5, 0.25, 0.125}},
        {"divisors just above 1", {above1, above1, 0.3, 0.2, 0.1}},
        {"rise 1, fall huge", {1.0, 1e300, 2.0, -1.0, 0.5}},
        {"infinite divisors", {kInf, kInf, 0.5, 0.25, 0.125}},
        {"zero coefficients", {1.0, 1.0, 0.0, 0.0, 0.0}},
        {"negative coefficients", {3.0, 5.0, -0.5, -0.25, -0.125}},
        {"overflowing coefficients", {1.0, 1.0, 1e308, -1e308, 1e308}},
        {"NaN coefficient", {2.0, 2.0, kNaN, 0.25, 0.125}},
    };
    std::mt19937 random(1512);
    for (const Case& testCase : cases) {
        for (LONG width : {LONG{9}, LONG{40}}) {
            auto params = fixtures::RealisticParams(random());
            std::copy_n(testCase.filter, 5, params->levelFilter);
            // Equal lines make equal means, where the cancelling filters give 0.
            const Samples input = width == 9 ? fixtures::Uniform(width, 7, 31000)
                                             : fixtures::RealisticSamples(width, 13, random());
            ExpectSameAsLiteral(input, *params, 3, -1,
                                std::string(testCase.name) + ", width " + std::to_string(width));
        }
    }
}

}  // namespace
