/*
 * Pins down how effect parameters are read from text, how tone tables are adjusted and used to
 * turn 8-bit prints into 16-bit ones, and when a 16-bit print counts as too dark. The parameter
 * tests go in a circle: a record filled by formula is formatted as text, its lines are loosened or
 * damaged, and the result is loaded from a scratch file into a zeroed record and compared. The
 * conversion tests run the fast code and a literal conversion on the same noise and require
 * identical bytes. The density tests paint blocks whose dark samples can be counted by hand.
 * Random input comes from fixed seeds, so a failure repeats from run to run.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "render/effect_params_text.h"
#include "render/image_effect.h"
#include "render/saturate.h"
#include "render/tests/effect_test_support.h"
#include "render/tests/literal_convert.h"
#include "render/tone_conversion.h"

namespace {

// Fills the record by formula, so that a column read from the wrong place tends to show up in
// ExpectSameParams. Many values are fractions with no short decimal form, which survive the bit
// comparison only if the text carries enough digits.
std::unique_ptr<CEffectParams> SampleParams(int columnFlags = 2) {
    auto p = ZeroParams(columnFlags);
    for (int n = 0; n < kParamLines; ++n) {
        // Offsets run from -20 to 20, so signs go through the text as well: with c = 0, n = 0
        // gives -20 and n = 1 gives 37 - 20 = 17.
        for (int c = 0; c < 3; ++c) p->lineOffset[c][n] = (n * 37 + c * 11) % 41 - 20;
    }
    for (int j = 0; j < 256; ++j) {
        // The smallest value, at j = 255 and c = 2, is 60000 - 56100 - 600 = 3300, so the cast to
        // WORD loses nothing.
        for (int c = 0; c < 3; ++c)
            p->toneTable[c][j] = static_cast<WORD>(60000 - j * 220 - c * 300);
        p->coverageTable[j] = 0.97 + (j % 7) * 0.013;
    }
    for (int k = 0; k < 128; ++k) {
        p->historyWeightPos[k] = 0.1 / (k + 1);
        p->historyWeightNeg[k] = 0.2 / (k + 3);
        p->correctionGainPos[k] = 0.01 * k / 3;
        // For k = 0 this is negative zero, so the sign of a zero has to survive the text too.
        p->correctionGainNeg[k] = -0.003 * k;
    }
    for (int n = 0; n <= 10; ++n) {
        // Entry 5 is an exact 0 between nonzero neighbours: a zero has to come back as a value in
        // its own place.
        p->lineWeightPos[n] = n == 5 ? 0.0 : 0.001 * (n + 1);
        p->lineWeightNeg[n] = -0.0007 * (n + 1);
    }
    const double spread[4] = {0.35, 0.1, 0.04, 0.01};
    std::copy(spread, spread + 4, p->spreadWeights);
    const INT spare[3] = {1, -2, 3};
    std::copy(spare, spare + 3, p->spareInts);
    // The first two entries must be at least 1, or LoadParams refuses the file.
    const double level[5] = {4.0, 3.5, 0.0008, 0.0006, 1e-4};
    std::copy(level, level + 5, p->levelFilter);
    for (int n = 0; n < 72; ++n) p->sharpnessKernels[n] = (n - 36) / 97.0;
    for (int n = 0; n <= 100; ++n) p->endGain[n] = 0.97 + n * 0.0003;
    for (int n = 0; n < 13; ++n) p->spareInts2[n] = n * 5 - 7;
    for (int n = 0; n < 76; ++n) p->densityLimits[n] = n * 1000 + 1;
    return p;
}

// Field by field, bit for bit (the record has padding between its arrays).
void ExpectSameParams(const CEffectParams& a, const CEffectParams& b) {
// Unlike ==, memcmp tells 0.0 from -0.0, and sizeof takes in the whole array.
#define SAME_FIELD(f) EXPECT_EQ(std::memcmp(&a.f, &b.f, sizeof a.f), 0) << #f
    SAME_FIELD(lineOffset);
    SAME_FIELD(toneTable);
    SAME_FIELD(coverageTable);
    SAME_FIELD(historyWeightPos);
    SAME_FIELD(historyWeightNeg);
    SAME_FIELD(correctionGainPos);
    SAME_FIELD(correctionGainNeg);
    SAME_FIELD(lineWeightPos);
    SAME_FIELD(lineWeightNeg);
    SAME_FIELD(spreadWeights);
    SAME_FIELD(spareInts);
    SAME_FIELD(levelFilter);
    SAME_FIELD(sharpnessKernels);
    SAME_FIELD(endGain);
    SAME_FIELD(spareInts2);
    SAME_FIELD(densityLimits);
#undef SAME_FIELD
}

using Lines = std::vector<std::string>;

// getline drops the line feed and adds no empty line for a closing one, so JoinLines with its
// default end gives back text that ended in a line feed.
Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The end also follows the last line, so a test that wants an unfinished last line has to cut it
// off.
std::string JoinLines(const Lines& lines, const char* end = "\n") {
    std::string text;
    for (const auto& l : lines) text += l + end;
    return text;
}

Lines SampleLines(int columnFlags = 2) {
    return SplitLines(FormatEffectParams(*SampleParams(columnFlags), "header one", "header two"));
}

// The written files separate tokens with ", ".
void EraseToken(std::string& line, std::size_t index) {
    // Each step moves start past one separator. The line must hold the token asked for, because a
    // failed find gives npos, and adding 2 to that wraps round to position 1.
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) start = line.find(", ", start) + 2;
    std::size_t end = line.find(", ", start);
    // The separator before the token goes with it, or the one after it for token 0. Erasing token
    // 1 of "7, 1, 2" has start 3 and end 4, removes three characters from position 1 and leaves
    // "7, 2". Later tokens thus move down a column instead of leaving a gap.
    line.erase(start == 0 ? 0 : start - 2,
               end == std::string::npos ? std::string::npos : end - start + 2);
}

// The separators stay, so later tokens keep their columns, which lets a test spoil one value
// without making the line short.
void ReplaceToken(std::string& line, std::size_t index, const std::string& token) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) start = line.find(", ", start) + 2;
    std::size_t end = line.find(", ", start);
    line.replace(start, end == std::string::npos ? std::string::npos : end - start, token);
}

// Loads the text as a file into a record with the given column flags.
BOOL LoadText(const std::string& text, CEffectParams& params) {
    ScratchDir dir;
    // The stream inside WriteText closes before that call returns, so the whole text is in the
    // file when LoadParams opens it. Binary mode keeps line ends exactly as the test built them.
    WriteText(dir.Path() / "P.CPC", text);
    return CImageEffect35::LoadParams(dir.Path() / "P.CPC", params);
}

// Setting 2 has both optional columns, 1 has spareInts2 without densityLimits, and 0 has neither.
// The expected record is cleared to match, since an absent column leaves the zeros from ZeroParams
// in place.
TEST(LoadParams, ReadsEveryColumnForEachColumnFlagsSetting) {
    for (int flags : {2, 1, 0}) {
        SCOPED_TRACE(flags);
        auto expected = SampleParams(flags);
        if (flags == 0) std::memset(expected->spareInts2, 0, sizeof expected->spareInts2);
        if (flags != 2) std::memset(expected->densityLimits, 0, sizeof expected->densityLimits);
        auto loaded = ZeroParams(flags);
        ASSERT_TRUE(LoadText(JoinLines(SampleLines(flags)), *loaded));
        ExpectSameParams(*loaded, *expected);
    }
    // A file without the optional columns lacks tokens for a reader expecting them.
    auto loaded = ZeroParams(2);
    EXPECT_FALSE(LoadText(JoinLines(SampleLines(0)), *loaded));
}

// The loosened forms are piled into one file and must still load to the same bits as the plain
// sample.
TEST(LoadParams, AcceptsTheLooserFormsOfAValidFile) {
    auto expected = SampleParams();
    Lines lines = SampleLines();
    lines[2] += ", 99, 98";                // tokens beyond the last column
    lines[2].resize(4095, ' ');            // the longest line allowed
    lines[0] = std::string(4095, 'h');     // and the longest header
    lines[3] = "\t" + lines[3] + " ,,\t";  // other separators
    lines.push_back("after the data: ignored, nan, inf");
    // The lines of 4095 characters now have a carriage return behind them and must still load, so
    // the line end does not count towards the length limit.
    std::string crlf = JoinLines(lines, "\r\n");
    crlf.pop_back();  // no line end after the last line
    crlf.pop_back();
    auto loaded = ZeroParams();
    ASSERT_TRUE(LoadText(crlf, *loaded));
    ExpectSameParams(*loaded, *expected);
}

TEST(LoadParams, RejectsDamagedFiles) {
    struct Case {
        const char* name;
        std::function<void(Lines&)> damage;
    };
    // Indexes count the two headers, and token 0 is the line's label, followed by three offsets,
    // three tones and the coverage at 7. Token 14 is spreadWeights, 16 levelFilter and 20
    // densityLimits. The over-long data line is padded with spaces, which are mere separators, so
    // its length is the one reason to refuse it; the test above accepts 4095.
    const Case cases[] = {
        {"empty file", [](Lines& l) { l.clear(); }},
        {"one header line only", [](Lines& l) { l.resize(1); }},
        {"2729 data lines", [](Lines& l) { l.pop_back(); }},
        {"line 4 lacks spreadWeights", [](Lines& l) { EraseToken(l[3], 14); }},
        {"line 255 lacks coverage", [](Lines& l) { EraseToken(l[257], 7); }},
        {"last line empty", [](Lines& l) { l.back() = "2729"; }},
        {"line 0 lacks densityLimits", [](Lines& l) { EraseToken(l[2], 20); }},
        {"levelFilter[0] below 1", [](Lines& l) { ReplaceToken(l[2], 16, "0.999"); }},
        {"levelFilter[1] below 1", [](Lines& l) { ReplaceToken(l[3], 16, "0"); }},
        {"data line of 4096 characters", [](Lines& l) { l[100].resize(4096, ' '); }},
        {"header of 4096 characters", [](Lines& l) { l[1] = std::string(4096, 'h'); }},
        {"nan", [](Lines& l) { ReplaceToken(l[12], 7, "nan"); }},
        {"inf", [](Lines& l) { ReplaceToken(l[102], 10, "inf"); }},
        {"-infinity", [](Lines& l) { ReplaceToken(l[40], 9, "-infinity"); }},
        {"overflow", [](Lines& l) { ReplaceToken(l[2], 17, "1.5e999"); }},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh sample, so a refusal can be put down to that one change.
        Lines lines = SampleLines();
        c.damage(lines);
        auto loaded = ZeroParams();
        EXPECT_FALSE(LoadText(JoinLines(lines), *loaded)) << c.name;
    }
    auto loaded = ZeroParams();
    // A file that cannot be opened gives FALSE like a damaged one.
    EXPECT_FALSE(CImageEffect35::LoadParams("/nonexistent/SVR47S01.CPC", *loaded));
}

TEST(LoadParams, NumberForms) {
    Lines lines = SampleLines();
    // Line 0: label, offsets, tones, coverage, history weights ...
    lines[2] =
        "x +7 -3,12x\t-5, 70000 abc 2.5e1 abc .5 -1e-400 +4.25e-2, 1, 1, 0.5 7 "
        "4.0 0 0 99999999999 1e2 0 0 0";
    auto p = ZeroParams();
    // The three zeros at the end lie beyond the last column and are ignored. The 4.0 is needed,
    // since a levelFilter[0] below 1 would have the file refused.
    ASSERT_TRUE(LoadText(JoinLines(lines), *p));
    EXPECT_EQ(p->lineOffset[0][0], 7);
    EXPECT_EQ(p->lineOffset[1][0], -3);
    // An integer ends at the first character that does not fit, so "12x" reads as 12.
    EXPECT_EQ(p->lineOffset[2][0], 12);
    // Tones are limited to 0..65535 rather than wrapped: -5 becomes 0 and 70000 becomes 65535.
    // Text without a number, such as "abc", reads as 0 here and in the floating-point columns.
    EXPECT_EQ(p->toneTable[0][0], 0);
    EXPECT_EQ(p->toneTable[1][0], 65535);
    EXPECT_EQ(p->toneTable[2][0], 0);
    EXPECT_EQ(p->coverageTable[0], 25.0);
    EXPECT_EQ(p->historyWeightPos[0], 0.0);
    EXPECT_EQ(p->historyWeightNeg[0], 0.5);
    EXPECT_EQ(p->correctionGainPos[0], 0.0);  // an underflow reads as (negative) zero
    EXPECT_EQ(p->correctionGainNeg[0], 4.25e-2);
    EXPECT_EQ(p->spreadWeights[0], 0.5);
    EXPECT_EQ(p->spareInts[0], 7);
    EXPECT_EQ(p->levelFilter[0], 4.0);
    // Too large an integer stops at INT_MAX and the file still loads, whereas a floating-point
    // overflow such as 1.5e999 has it refused.
    EXPECT_EQ(p->spareInts2[0], INT_MAX);
    EXPECT_EQ(p->densityLimits[0], 1);  // "1e2" is an integer 1 followed by other characters
}

// A plain cast of NaN or of a value outside the int32 range is undefined in C++, so these results
// have to be made explicitly. In-range values drop their fraction towards zero: -2.7 gives -2, and
// -2147483647.9 still fits as -2147483647.
TEST(SaturatingTrunc, EveryValueHasAResult) {
    const struct {
        double in;
        std::int32_t out;
    } cases[] = {{std::nan(""), 0},
                 {1e300, INT32_MAX},
                 {-1e300, INT32_MIN},
                 {INFINITY, INT32_MAX},
                 {-INFINITY, INT32_MIN},
                 {2147483647.0, INT32_MAX},
                 {2147483646.9, 2147483646},
                 {-2147483648.0, INT32_MIN},
                 {-2147483647.9, -2147483647},
                 {-2.7, -2},
                 {2.7, 2},
                 {-0.0, 0}};
    for (const auto& c : cases) EXPECT_EQ(SaturatingTrunc(c.in), c.out) << c.in;
}

TEST(AdjustTones, ScalesEachCorrectedChannelBetweenItsEnds) {
    auto p = ZeroParams();
    for (int j = 0; j < 256; ++j) {
        p->toneTable[2][j] = static_cast<WORD>(60000 - j * 56000 / 255);  // red: 60000 .. 4000
        p->toneTable[1][j] = static_cast<WORD>(30000 + j * 100);          // green: rising
        p->toneTable[0][j] = 5000;                                        // blue: flat
    }
    // AdjustTones works in place, so the untouched tables have to be copied first.
    const auto before = *p;
    // Entry c belongs to toneTable[c]: -40 goes to the flat blue table, 0 to green and 10 to red.
    const SHORT corrections[3] = {-40, 0, 10};
    CImageEffect35::AdjustTones(*p, corrections);
    EXPECT_EQ(p->toneTable[2][0], 60000);
    // The far end moves by 20 for each unit of correction, against its sign: 4000 - 20 x 10 =
    // 3800. Level 0 is the fixed end.
    EXPECT_EQ(p->toneTable[2][255], 3800);
    // Level 128 (31891) keeps its share of the widened range: 60000 - 28109 x 56200 / 56000.
    EXPECT_EQ(p->toneTable[2][128], 31791);
    // No correction, or no range between the ends (divisor 0): unchanged.
    EXPECT_EQ(std::memcmp(p->toneTable[1], before.toneTable[1], 512), 0);
    // The correction here is -40, so the flat table alone keeps these values unchanged; 512 bytes
    // are 256 levels of two bytes.
    EXPECT_EQ(std::memcmp(p->toneTable[0], before.toneTable[0], 512), 0);
}

TEST(AdjustTones, LimitsTheResultToSixteenBits) {
    auto p = ZeroParams();
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 256; ++j) p->toneTable[c][j] = static_cast<WORD>(65000 - j * 200);
    }
    // 20 x q beyond the table's range drives the far end below 0 or above 65535.
    const SHORT corrections[3] = {32767, -32768, 1000};
    // The far ends start at 65000 - 255 x 200 = 14000. They would go to 14000 - 655340, 14000 +
    // 655360 and 14000 - 20000 = -6000, so the limits give 0, 65535 and 0.
    CImageEffect35::AdjustTones(*p, corrections);
    EXPECT_EQ(p->toneTable[0][255], 0);
    EXPECT_EQ(p->toneTable[1][255], 65535);
    EXPECT_EQ(p->toneTable[2][255], 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p->toneTable[c][0], 65000);
}

TEST(SharpnessRow, ByTheSettingsIndex) {
    const int rows[][2] = {{0, -1}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5},
                           {6, 6},  {7, 8}, {8, 4}, {9, 4}, {-1, 4}};
    for (const auto& r : rows) EXPECT_EQ(SharpnessRow(r[0]), r[1]) << r[0];
}

struct ConvertCase {
    LONG width, height;
    LONG stride8Extra;  // padding bytes after each 8-bit line
    // 1 or -1, multiplied into the stride to choose the direction in which lines are stored.
    int strideSign;
};

// An 8-bit image whose lines may carry padding, as the band surface's do.
PDImage NoiseImage8(const ConvertCase& c, unsigned seed) {
    PDImage image;
    const LONG lineBytes = 3 * c.width + c.stride8Extra;
    image.owned = LargeBlock(static_cast<std::size_t>(lineBytes) * c.height);
    // bits is the start of the block for both stride signs, so pixels have to be reached through
    // Line, which finds a line from the signed stride. FillNoise does so and leaves the padding
    // unwritten.
    image.bits = image.owned.get();
    image.stride = c.strideSign * lineBytes;
    image.rect = {0, 0, c.width, c.height};
    FillNoise(image, seed);
    return image;
}

// Sample parameters with tone tables of random 16-bit levels.
auto RandomToneParams(unsigned seed) {
    auto params = SampleParams();
    std::mt19937 random(seed);
    // Random levels have no order, so a pixel looked up at a neighbouring index or in another
    // channel's table is very likely to differ.
    for (int c = 0; c < 3; ++c) {
        for (auto& v : params->toneTable[c]) v = static_cast<WORD>(random());
    }
    return params;
}

TEST(ConvertTo16, MatchesTheLiteralConversion) {
    // The widths and heights mix tiny, odd and full-width prints, so leftover pixels and lines at
    // the end of a block of work are covered, with and without padding on the 8-bit side.
    const ConvertCase cases[] = {{1, 1, 0, -1},     {7, 3, 3, 1},      {1864, 300, 0, -1},
                                 {1864, 301, 0, 1}, {1228, 257, 2, 1}, {5, 200, 1, -1}};
    auto params = RandomToneParams(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " sign " << c.strideSign);
        PDImage image8 = NoiseImage8(c, c.width * 31 + c.height);
        PDImage fast, literal;
        ASSERT_TRUE(AllocateImage(fast, image8.rect, 6, c.strideSign, 0x5A));
        ASSERT_TRUE(AllocateImage(literal, image8.rect, 6, c.strideSign, 0x5A));
        ASSERT_TRUE(CImageEffect35::ConvertTo16(image8, fast, *params));
        LiteralConvertTo16(image8, literal, *params);
        // Both outputs were allocated with the same stride sign and fill byte, so their blocks can
        // be compared in storage order from bits on.
        const std::size_t bytes = std::size_t(6) * c.width * c.height;
        EXPECT_EQ(std::memcmp(fast.bits, literal.bits, bytes), 0);
    }
}

// A sheet converted within its own block, each 16-bit line over 8-bit lines
// already read, on one thread and on two, with lines stored either way.
TEST(ConvertTo16, InTheSheetsOwnBlockMatchesTheLiteralConversion) {
    const ConvertCase cases[] = {{1, 1, 0, -1},      {7, 3, 0, 1},    {1864, 300, 0, -1},
                                 {1864, 301, 0, 1},  {5, 200, 0, -1}, {3, 127, 0, 1},
                                 {1864, 2730, 0, 1}, {11, 385, 0, -1}};
    auto params = RandomToneParams(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " sign " << c.strideSign);
        // The sheet's 8-bit lines are overwritten during the conversion, so the literal version
        // needs this separate copy to read afterwards.
        PDImage original = NoiseImage8(c, c.width * 17 + c.height);
        PDImage sheet, image16, literal;
        ASSERT_TRUE(AllocateSheet(sheet, original.rect, c.strideSign, 0));
        for (LONG y = 0; y < c.height; ++y) {
            std::memcpy(sheet.Line(y), original.Line(y), std::size_t(3) * c.width);
        }
        ASSERT_TRUE(TakeSheetFor16(sheet, image16));
        // Without a shared block the conversion would have nothing to overwrite and the test would
        // prove nothing about the order of reading and writing.
        ASSERT_TRUE(SharesSheetBlock(sheet, image16));
        ASSERT_TRUE(ConvertTo16Consuming(sheet, image16, *params));
        ASSERT_TRUE(AllocateImage(literal, original.rect, 6, c.strideSign, 0x5A));
        LiteralConvertTo16(original, literal, *params);
        // Comparing through Line matches lines by their place in the print, whatever the layout of
        // the two blocks, and names the first line that differs.
        for (LONG y = 0; y < c.height; ++y) {
            ASSERT_EQ(std::memcmp(image16.Line(y), literal.Line(y), std::size_t(6) * c.width), 0)
                << "line " << y;
        }
    }
}

TEST(ConvertTo16, RefusesImagesItCannotWalk) {
    auto params = SampleParams();
    const struct {
        const char* name;
        std::function<void(PDImage& in, PDImage& out)> damage;
    } cases[] = {
        {"no width", [](PDImage& in, PDImage&) { in.rect.right = 0; }},
        {"no height", [](PDImage& in, PDImage&) { in.rect.bottom = in.rect.top; }},
        {"zero stride", [](PDImage& in, PDImage&) { in.stride = 0; }},
        {"zero 16-bit stride", [](PDImage&, PDImage& out) { out.stride = 0; }},
        {"8-bit lines overlap", [](PDImage& in, PDImage&) { in.stride = -(3 * 8 - 1); }},
        {"16-bit lines overlap", [](PDImage&, PDImage& out) { out.stride = 6 * 8 - 2; }},
        {"16-bit image smaller", [](PDImage&, PDImage& out) { out.rect.bottom -= 1; }},
        {"no pixels", [](PDImage& in, PDImage&) { in.bits = nullptr; }},
    };
    for (const auto& c : cases) {
        PDImage in, out;
        ASSERT_TRUE(AllocateImage(in, {0, 0, 8, 4}, 3, -1, 0x10));
        ASSERT_TRUE(AllocateImage(out, {0, 0, 8, 4}, 6, -1, 0x77));
        c.damage(in, out);
        EXPECT_FALSE(CImageEffect35::ConvertTo16(in, out, *params)) << c.name;
        // The damage changes the image's description and not its block, so owned can still be
        // read. The fill byte at its start shows that nothing was written there before the
        // refusal.
        EXPECT_EQ(out.owned[0], 0x77) << c.name;
    }
}

// A 10 x 6 print split at dots 3 and 7 and line 2: R1 holds 18 samples per
// channel, R2 18, R3 16 (lines 2..5) and R4 8 (lines 0..1).
struct DensityCase {
    const char* name;
    struct Block {
        // x1 and y1 are exclusive: {0, 0, 3, 3} covers 9 dots.
        LONG x0, y0, x1, y1;
        int channels;  // bit c: channel c is dark
    };
    std::vector<Block> dark;
    bool passes;
};

// J[0] and J[1] are the dots and J[2] the line where the regions meet. Four groups of four follow,
// one for each region: level threshold, low, high and cross limit.
std::vector<INT> SmallLimits() {
    std::vector<INT> J(76, 0);
    J[0] = 3, J[1] = 7, J[2] = 2;
    J[3] = J[7] = J[11] = J[15] = 500;  // level thresholds
    J[4] = 4, J[5] = 10, J[6] = 6;      // R1: low, high, cross
    J[8] = 4, J[9] = 10, J[10] = 6;     // R2
    J[12] = 4, J[13] = 10, J[14] = 6;   // R3
    J[16] = 3, J[17] = 6, J[18] = 4;    // R4
    return J;
}

// A print fails when one channel reaches a region's high limit, or reaches the low limit of one
// region and the cross limit of its partner. R1 is paired with R3, and R2 with R4.
TEST(CheckDensity, RulesByRegion) {
    // Counts sit at or next to the limits. R1 holds 3 x 3 = 9 and passes, and one more dot makes
    // 10 and fails. With R1 at its low limit of 4, R3 fails at 6 and passes at 5. Separate
    // channels with 6 samples each pass in R2, though their sum of 12 would not. The last case has
    // 8 dark dots, which R3 allows but R4, with a high limit of 6, would not.
    const DensityCase cases[] = {
        {"light print", {}, true},
        {"R1 below its high limit", {{0, 0, 3, 3, 7}}, true},
        {"R1 at its high limit", {{0, 0, 3, 3, 7}, {0, 3, 1, 4, 7}}, false},
        {"R1 low and R3 at its cross limit", {{0, 0, 2, 2, 7}, {3, 2, 6, 4, 7}}, false},
        {"R1 low and R3 below its cross limit",
         {{0, 0, 2, 2, 7}, {3, 2, 4, 6, 7}, {4, 2, 5, 3, 7}},
         true},
        {"R3 low and R1 at its cross limit", {{3, 2, 7, 3, 7}, {0, 0, 3, 2, 7}}, false},
        {"R2 at its high limit", {{7, 0, 10, 4, 7}}, false},
        {"R2 low and R4 at its cross limit", {{7, 0, 9, 2, 7}, {3, 0, 5, 2, 7}}, false},
        {"R4 below its high limit alone", {{3, 0, 5, 2, 7}}, true},
        {"R4 at its high limit", {{3, 0, 6, 2, 7}}, false},
        {"R4 low and R2 at its cross limit", {{3, 0, 6, 1, 7}, {7, 0, 10, 2, 7}}, false},
        {"one channel dark is enough", {{7, 0, 10, 4, 2}}, false},
        {"channels counted separately", {{7, 0, 10, 2, 1}, {7, 2, 10, 4, 4}}, true},
        {"dark lines at the bottom belong to R3", {{3, 4, 7, 6, 7}}, true},
    };
    const auto J = SmallLimits();
    // Regions are laid out from the top line of the print, so both storage directions must give
    // the same verdict.
    for (int sign : {-1, 1}) {
        for (const auto& c : cases) {
            PDImage image;
            ASSERT_TRUE(AllocateImage(image, {0, 0, 10, 6}, 6, sign, 0));
            for (const auto& b : c.dark) {
                for (LONG y = b.y0; y < b.y1; ++y) {
                    for (LONG x = b.x0; x < b.x1; ++x) {
                        for (int ch = 0; ch < 3; ++ch) {
                            // Exactly the threshold counts as dark; one below does not.
                            WORD v = (b.channels >> ch & 1) ? 500 : 499;
                            std::memcpy(image.Line(y) + 6 * x + 2 * ch, &v, 2);
                        }
                    }
                }
            }
            EXPECT_EQ(CImageEffect35::CheckDensity(image, J.data()) != 0, c.passes)
                << c.name << ", stride sign " << sign;
        }
    }
}

TEST(CheckDensity, RegionsAreClippedToThePrint) {
    auto J = SmallLimits();
    J[1] = 50;  // R2 lies beyond the print; R3 and R4 reach its right edge
    J[2] = -5;  // R4 lies above the print; R3 covers every line
    PDImage image;
    ASSERT_TRUE(AllocateImage(image, {0, 0, 10, 6}, 6, -1, 0));
    for (LONG y = 0; y < 6; ++y) {
        for (LONG x = 7; x < 10; ++x) {
            const WORD dark[3] = {600, 600, 600};
            std::memcpy(image.Line(y) + 6 * x, dark, sizeof dark);
        }
    }
    // 18 dark samples per channel, all in R3 now: past its high limit of 10.
    EXPECT_FALSE(CImageEffect35::CheckDensity(image, J.data()));
    // 18 is now below R3's high limit, and R1 has no dark samples to meet its cross limit. Had R2
    // still counted these dots, its own high limit of 10 would fail the print, so passing shows
    // that the clipped region is empty.
    J[13] = 19;
    EXPECT_TRUE(CImageEffect35::CheckDensity(image, J.data()));
}

}  // namespace
