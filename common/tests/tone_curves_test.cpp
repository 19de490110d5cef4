/*
 * Checks how colour settings become 256-entry level tables and how those tables are applied to
 * bitmaps. Basic tables come from gamma, contrast and brightness, fine tables from a curve per
 * channel, and an output table passes a level through the basic table first and the fine one
 * second. SetAdjust and SetFine store a record and build its tables, while point editing changes
 * only the points until RebuildChannel is called. Damaged records, missing gamma resources and
 * headers that do not fit their buffer must still give defined results.
 */
#include "common/tone_curves.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/curve_math.h"
#include "common/printer_tables.h"
#include "common/resource_builder.h"

namespace {

using Tables = std::array<BYTE, kOutputTablesSize>;

// Library modules holding the gamma table the way each driver library does,
// and damaged variants of it.
struct GammaModules {
    // The modules are created from the tables of these builders, which are kept beside the handles
    // and live as long as they do.
    ResourceTableBuilder renderTable, interfaceTable, shortTable, emptyTable;
    HMODULE render, interface, shortGamma, none;
    GammaModules() {
        // Both libraries hold the same gamma bytes, but under different resource ids, so a lookup
        // with the other library's id finds nothing.
        renderTable.Add(kGammaResourceType, kRenderGamma.id, 0, GammaTable(), kGammaTableSize);
        interfaceTable.Add(kGammaResourceType, kInterfaceGamma.id, 0, GammaTable(),
                           kGammaTableSize);
        // One byte less than the full table, to show that a short resource is ignored as a whole
        // and not read in part.
        shortTable.Add(kGammaResourceType, kRenderGamma.id, 0, GammaTable(), kGammaTableSize - 1);
        emptyTable.AddPrinterAndPaperRecords();
        render = CreateTableModule(renderTable.Table(), "/tmp/render-gamma.so");
        interface = CreateTableModule(interfaceTable.Table(), "/tmp/interface-gamma.so");
        shortGamma = CreateTableModule(shortTable.Table(), "/tmp/short-gamma.so");
        none = CreateTableModule(emptyTable.Table(), "/tmp/no-gamma.so");
    }
};

// Built on first use and then shared, so the four modules are created once for the whole test
// program.
const GammaModules& Modules() {
    static GammaModules modules;
    return modules;
}

PDColorAdjust AdjustOn() {
    PDColorAdjust adjust;
    ResetColorAdjust(adjust);
    adjust.adjustOn = 1;
    return adjust;
}

PDFineAdjust DefaultFine() {
    PDFineAdjust fine;
    ResetFineAdjust(fine);
    return fine;
}

void SetPoints(PDFineChannel& channel, std::vector<std::pair<int, int>> points) {
    // The reset gives the slots beyond the list their unused value (0, 255), which the test of an
    // excessive count relies on. The points are stored as given, without sorting, so that damaged
    // lists can be made too.
    ResetFineChannel(channel);
    channel.pointCount = static_cast<BYTE>(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        channel.pointX[k] = static_cast<BYTE>(points[k].first);
        channel.pointY[k] = static_cast<BYTE>(points[k].second);
    }
}

void SetSinglePoint(PDFineChannel& channel, int in, int out) {
    ResetFineChannel(channel);
    // Mode 0 selects the single-point curve, which is shaped by pointIn and pointOut and ignores
    // the point list.
    channel.mode = 0;
    channel.pointIn = static_cast<BYTE>(in);
    channel.pointOut = static_cast<BYTE>(out);
}

Tables Build(const PDColorAdjust& adjust, const PDFineAdjust& fine,
             HMODULE module = Modules().render) {
    PDToneCurves curves;
    Tables out;
    // The output is filled with a pattern first, so an entry that the build leaves unwritten does
    // not pass for a zero level.
    out.fill(0xA5);
    EXPECT_TRUE(curves.BuildOutputTables(adjust, fine, out, module));
    return out;
}

// The table a single fine channel builds, through SetFine as every caller does.
std::array<BYTE, 256> ChannelTable(const PDFineChannel& channel) {
    PDFineAdjust fine = DefaultFine();
    fine.channels[kFineChannelAll] = channel;
    PDToneCurves curves;
    // SetFine builds the channel tables even while fineOn is off; the switch matters only when the
    // tables are applied.
    curves.SetFine(fine);
    std::array<BYTE, 256> table;
    std::memcpy(table.data(), curves.FineWork().channels[kFineChannelAll].table, 256);
    return table;
}

bool IsIdentity(const BYTE* table) {
    for (int i = 0; i < 256; ++i) {
        if (table[i] != i) return false;
    }
    return true;
}

// Every sampled level of the table, gamma step down, input level across.
constexpr int kSampleInputs[] = {1, 8, 16, 32, 64, 96, 128, 160, 192, 224, 255};
// A row is the gamma step plus 5, so step -5 is row 0, step 0 is the identity in row 5 and step +5
// is row 10.
constexpr int kSamples[11][11] = {
    {0, 0, 0, 1, 7, 20, 42, 75, 121, 181, 255},
    {0, 1, 2, 7, 24, 48, 79, 115, 157, 204, 255},
    {0, 2, 5, 13, 34, 62, 94, 129, 169, 211, 255},
    {0, 3, 8, 19, 45, 75, 108, 142, 179, 217, 255},
    {1, 6, 12, 26, 56, 87, 119, 153, 187, 221, 255},
    {1, 8, 16, 32, 64, 96, 128, 160, 192, 224, 255},
    {2, 11, 21, 39, 74, 106, 137, 168, 198, 227, 255},
    {3, 16, 28, 49, 84, 117, 147, 176, 203, 230, 255},
    {5, 23, 37, 60, 97, 129, 158, 184, 209, 233, 255},
    {9, 32, 49, 74, 111, 142, 169, 193, 215, 236, 255},
    {28, 64, 84, 111, 147, 173, 194, 212, 228, 243, 255},
};
constexpr double kExponents[11] = {2.6, 1.7, 1.45, 1.25, 1.1, 1.0, 0.9, 0.8, 0.7, 0.6, 0.4};

TEST(GammaTable, RowsHoldTheSamplesAndFollowThePowerRule) {
    const BYTE* table = GammaTable();
    for (int row = 0; row < 11; ++row) {
        SCOPED_TRACE(row - 5);
        const BYTE* levels = table + row * 256;
        for (int s = 0; s < 11; ++s) {
            EXPECT_EQ(levels[kSampleInputs[s]], kSamples[row][s]) << "input " << kSampleInputs[s];
        }
        EXPECT_EQ(levels[0], 0);
        EXPECT_EQ(levels[255], 255);
        // The table holds stored levels, not computed ones. They may differ from the rounded power
        // by one level, and in the steepest row by two.
        int limit = row == 0 ? 2 : 1;
        for (int i = 0; i < 256; ++i) {
            if (i > 0) {
                // Levels must not fall as the input rises, or a gradient would show reversed
                // steps.
                EXPECT_GE(levels[i], levels[i - 1]) << "input " << i;
            }
            double rule = std::round(255.0 * std::pow(i / 255.0, kExponents[row]));
            EXPECT_LE(std::abs(levels[i] - rule), limit) << "input " << i;
        }
    }
    EXPECT_TRUE(IsIdentity(table + 5 * 256));
}

// adjustOn governs the fine curve as well: with it off, strong basic settings and an enabled
// single-point curve still give three identity tables.
TEST(OutputTables, IdentityWhileAdjustmentIsOffOrNeutral) {
    PDColorAdjust off = AdjustOn();
    off.adjustOn = 0;
    off.gamma[0] = -5;
    off.contrast[1] = 128;
    off.brightness[2] = -128;
    PDFineAdjust fine = DefaultFine();
    fine.fineOn = 1;
    SetSinglePoint(fine.channels[kFineChannelAll], 64, 128);
    Tables tables = Build(off, fine);
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(IsIdentity(tables.data() + c * 256)) << c;

    tables = Build(AdjustOn(), DefaultFine());
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(IsIdentity(tables.data() + c * 256)) << c;
}

struct BasicCase {
    const char* name;
    SHORT gamma, contrast, brightness;
    std::vector<std::pair<int, int>> entries;  // input level, expected red level
};

// Positive contrast adds input x contrast / 128 with the fraction dropped: at +64, input 169 gives
// 169 + 84 = 253. A contrast of -128 halves the level, so 3 gives 1. Brightness is then added, and
// results are held within 0 to 255. A contrast of 512 is not limited first: 50 + 200 = 250.
TEST(OutputTables, GammaContrastAndBrightnessOnRed) {
    const std::vector<BasicCase> cases = {
        {"brightness +128", 0, 0, 128, {{0, 128}, {100, 228}, {127, 255}, {255, 255}}},
        {"contrast +128", 0, 128, 0, {{0, 0}, {100, 200}, {127, 254}, {128, 255}, {255, 255}}},
        {"contrast -128", 0, -128, 0, {{0, 0}, {1, 0}, {3, 1}, {100, 50}, {255, 127}}},
        {"contrast +64", 0, 64, 0, {{100, 150}, {169, 253}, {170, 255}, {255, 255}}},
        {"brightness -128", 0, 0, -128, {{0, 0}, {128, 0}, {200, 72}, {255, 127}}},
        {"gamma -5", -5, 0, 0, {{64, 7}, {128, 42}, {255, 255}}},
        {"gamma +5", 5, 0, 0, {{1, 28}, {128, 194}, {255, 255}}},
        // contrast adds the input level, not the gamma entry: 64 + 7, 128 + 42
        {"gamma -5 then contrast +128", -5, 128, 0, {{64, 71}, {128, 170}}},
        {"contrast beyond its range", 0, 512, 0, {{0, 0}, {50, 250}, {51, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDColorAdjust adjust = AdjustOn();
        adjust.gamma[0] = c.gamma;
        adjust.contrast[0] = c.contrast;
        adjust.brightness[0] = c.brightness;
        Tables tables = Build(adjust, DefaultFine());
        for (auto [in, out] : c.entries) EXPECT_EQ(tables[in], out) << "input " << in;
        // The settings are per colour, so changing red must leave the green and blue tables as
        // identities.
        EXPECT_TRUE(IsIdentity(tables.data() + 256));
        EXPECT_TRUE(IsIdentity(tables.data() + 512));
    }
    PDColorAdjust full = AdjustOn();
    full.contrast[0] = 128;
    Tables doubled = Build(full, DefaultFine());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(doubled[i], std::min(2 * i, 255)) << i;
}

// A step beyond 5 in either direction is not pulled back to the last row; the gamma stage is left
// out. Blue with step 5 shows that the limit itself still counts.
TEST(OutputTables, GammaStepOutsideItsRangeIsIdentity) {
    PDColorAdjust adjust = AdjustOn();
    adjust.gamma[0] = 6;
    adjust.gamma[1] = -6;
    adjust.gamma[2] = 5;
    Tables tables = Build(adjust, DefaultFine());
    EXPECT_TRUE(IsIdentity(tables.data()));
    EXPECT_TRUE(IsIdentity(tables.data() + 256));
    EXPECT_EQ(tables[512 + 128], 194);
}

// The gamma row is used only if the module holds a full-size table under the library's own id.
// Otherwise the build still succeeds and applies contrast to the plain input, so a missing
// resource costs the gamma correction alone.
TEST(OutputTables, GammaTableFoundPerLibraryAndSkippedWhenMissingOrDamaged) {
    PDColorAdjust adjust = AdjustOn();
    adjust.gamma[0] = -5;
    adjust.contrast[0] = 128;
    Tables out;
    struct Lookup {
        GammaResource gamma;
        HMODULE module;
        int level64;   // red at input 64: 64 + 7 with the gamma row, 64 + 64 without
        int level128;  // red at input 128: 128 + 42 with the gamma row, 255 without
    };
    const Lookup lookups[] = {
        {kRenderGamma, Modules().render, 71, 170},
        {kInterfaceGamma, Modules().interface, 71, 170},
        {kInterfaceGamma, Modules().render, 128, 255},
        {kRenderGamma, Modules().shortGamma, 128, 255},
        {kRenderGamma, Modules().none, 128, 255},
        {kRenderGamma, nullptr, 128, 255},
    };
    for (const auto& lookup : lookups) {
        // A new object for each lookup, so tables built with a gamma row cannot carry over into a
        // case that should have none.
        PDToneCurves curves(lookup.gamma);
        ASSERT_TRUE(curves.BuildOutputTables(adjust, DefaultFine(), out, lookup.module));
        SCOPED_TRACE(lookup.gamma.id);
        EXPECT_EQ(out[64], lookup.level64);
        EXPECT_EQ(out[128], lookup.level128);
        EXPECT_TRUE(IsIdentity(out.data() + 256));
    }
}

struct CurveCase {
    const char* name;
    PDFineChannel channel;
    std::vector<std::pair<int, int>> entries;
};

// The expected levels tell the curve types apart. With (128, 200) in the middle a straight segment
// would give 100 at input 64, while the spline gives 113. Two points make a line: 30 + 170 x 128 /
// 255 = 115.3, cut to 115.
std::vector<CurveCase> CurveCases() {
    std::vector<CurveCase> cases(6);
    cases[0].name = "default channel";
    ResetFineChannel(cases[0].channel);
    // Steps of 17 reach both ends exactly, because 255 is 15 x 17.
    for (int i = 0; i < 256; i += 17) cases[0].entries.push_back({i, i});
    cases[1] = {
        "spline through (128, 200)", {}, {{0, 0}, {64, 113}, {128, 200}, {192, 241}, {255, 255}}};
    SetPoints(cases[1].channel, {{0, 0}, {128, 200}, {255, 255}});
    cases[2] = {"S-shaped spline", {}, {{32, 9}, {64, 32}, {128, 128}, {192, 224}, {224, 245}}};
    SetPoints(cases[2].channel, {{0, 0}, {64, 32}, {192, 224}, {255, 255}});
    cases[3] = {"two points", {}, {{0, 30}, {128, 115}, {255, 200}}};
    SetPoints(cases[3].channel, {{0, 30}, {255, 200}});
    cases[4] = {"single point 128/128", {}, {{0, 0}, {1, 1}, {128, 128}, {200, 200}, {255, 255}}};
    SetSinglePoint(cases[4].channel, 128, 128);
    // The single point bends the whole range, here close to a square root: 16 gives 64, 64 gives
    // 128 and 128 gives 181, while 0 and 255 stay fixed.
    cases[5] = {"single point 64/128", {}, {{16, 64}, {64, 128}, {128, 181}, {255, 255}}};
    SetSinglePoint(cases[5].channel, 64, 128);
    return cases;
}

TEST(FineCurves, CurvesThroughTheirPoints) {
    for (const auto& c : CurveCases()) {
        SCOPED_TRACE(c.name);
        std::array<BYTE, 256> table = ChannelTable(c.channel);
        for (auto [in, out] : c.entries) EXPECT_EQ(table[in], out) << "input " << in;
    }
    PDFineChannel identity;
    ResetFineChannel(identity);
    // The temporary array lives until the end of the full expression, so its data pointer is valid
    // during the check.
    EXPECT_TRUE(IsIdentity(ChannelTable(identity).data()));
    SetSinglePoint(identity, 128, 128);
    EXPECT_TRUE(IsIdentity(ChannelTable(identity).data()));
}

// With eachColor off, channel 3 serves all three colours; with it on, red, green and blue use
// channels 0, 1 and 2. The four curves differ clearly, so a wrong choice shows in the levels.
TEST(FineCurves, ChannelChoiceFollowsEachColor) {
    PDFineAdjust fine = DefaultFine();
    fine.fineOn = 1;
    SetPoints(fine.channels[0], {{0, 255}, {255, 0}});
    SetPoints(fine.channels[1], {{0, 10}, {255, 10}});
    SetPoints(fine.channels[2], {{0, 0}, {128, 200}, {255, 255}});
    SetSinglePoint(fine.channels[3], 64, 128);
    PDColorAdjust adjust = AdjustOn();
    adjust.brightness[1] = 64;

    Tables common = Build(adjust, fine);
    EXPECT_EQ(common[16], 64);
    EXPECT_EQ(common[256 + 0], 128);  // 0 + 64 brightness, then 64 -> 128
    EXPECT_EQ(common[512 + 128], 181);

    fine.eachColor = 1;
    Tables each = Build(adjust, fine);
    EXPECT_EQ(each[0], 255);
    EXPECT_EQ(each[255], 0);
    EXPECT_EQ(each[256 + 100], 10);
    EXPECT_EQ(each[512 + 64], 113);

    // Switching the fine curves off leaves the basic stage alone in effect: green 0 gives 64 from
    // its brightness, without the step on to 128.
    fine.fineOn = 0;
    Tables off = Build(adjust, fine);
    EXPECT_TRUE(IsIdentity(off.data()));
    EXPECT_EQ(off[256 + 0], 64);
}

TEST(FineCurves, SetAndGetKeepTheRecordAndClearTheDragPoint) {
    PDFineAdjust fine = DefaultFine();
    fine.fineOn = 1;
    fine.eachColor = 1;
    fine.shownChannel = 2;
    SetPoints(fine.channels[1], {{0, 0}, {64, 32}, {192, 224}, {255, 255}});
    SetSinglePoint(fine.channels[2], 30, 200);
    PDToneCurves curves;
    // The drag point belongs to the working copy and not to the record. It is set before SetFine
    // so that the call has something to clear.
    curves.FineWork().channels[1].dragX = 64;
    curves.FineWork().channels[1].dragY = 32;
    curves.SetFine(fine);
    EXPECT_EQ(curves.FineWork().channels[1].dragX, 0);
    EXPECT_EQ(curves.FineWork().channels[1].dragY, 0);
    PDFineAdjust back;
    // The filling differs from the record, so the comparison shows that GetFine writes the whole
    // structure.
    std::memset(&back, 0x5A, sizeof back);
    curves.GetFine(back);
    EXPECT_EQ(std::memcmp(&back, &fine, sizeof fine), 0);

    PDColorAdjust adjust = AdjustOn();
    adjust.gamma[2] = 3;
    curves.SetAdjust(adjust, Modules().render);
    PDColorAdjust held{};
    curves.GetAdjust(held);
    EXPECT_EQ(std::memcmp(&held, &adjust, sizeof adjust), 0);
    // Step 3 is row 8 of the gamma table, which holds 158 at input 128.
    EXPECT_EQ(curves.BasicTable(2)[128], 158);
    adjust.adjustOn = 0;
    curves.SetAdjust(adjust, Modules().render);
    // Switching off changes the tables but keeps the stored gamma step, from which
    // BuildBasicTables restores the row below.
    EXPECT_TRUE(IsIdentity(curves.BasicTable(2)));
    curves.BuildBasicTables(Modules().render);  // whatever adjustOn says
    EXPECT_EQ(curves.BasicTable(2)[128], 158);
}

// Points of channel 3 as (x, y) pairs.
std::vector<std::pair<int, int>> Points(const PDToneCurves& curves) {
    // Slots from pointCount on are not part of the curve and are left out.
    const PDCurveChannel& channel = curves.FineWork().channels[kFineChannelAll];
    std::vector<std::pair<int, int>> points;
    for (int k = 0; k < channel.pointCount; ++k)
        points.push_back({channel.pointX[k], channel.pointY[k]});
    return points;
}

using PointList = std::vector<std::pair<int, int>>;

TEST(PointEditing, InsertRemoveMoveAndFind) {
    PDToneCurves curves;
    curves.SetFine(DefaultFine());
    const int all = kFineChannelAll;
    // Points are inserted out of order here; InsertPoint keeps the list sorted by input, which the
    // curve builder needs.
    curves.InsertPoint(all, 128, 200);
    curves.InsertPoint(all, 64, 32);
    curves.InsertPoint(all, 192, 224);
    EXPECT_EQ(Points(curves), (PointList{{0, 0}, {64, 32}, {128, 200}, {192, 224}, {255, 255}}));
    curves.InsertPoint(all, 128, 100);  // an existing input: only its output changes
    EXPECT_EQ(Points(curves), (PointList{{0, 0}, {64, 32}, {128, 100}, {192, 224}, {255, 255}}));

    // FindPoint returns the last point whose input is not above the one asked for, not the
    // nearest: 254 gives index 3 (input 192) although 255 is closer.
    EXPECT_EQ(curves.FindPoint(all, 128), 2);
    EXPECT_EQ(curves.FindPoint(all, 130), 2);
    EXPECT_EQ(curves.FindPoint(all, 0), 0);
    EXPECT_EQ(curves.FindPoint(all, 254), 3);

    // Both ends of the range are included. 65 to 127 just misses the points at 64 and 128, while
    // 100 to 192 removes the one at 192 too.
    curves.RemovePointsInRange(all, 65, 127);  // no point in the range
    EXPECT_EQ(Points(curves).size(), 5u);
    curves.RemovePointsInRange(all, 100, 192);
    EXPECT_EQ(Points(curves), (PointList{{0, 0}, {64, 32}, {255, 255}}));
    // The point is named by its present input, 64, and moves to input 150 with output 90.
    curves.MovePoint(all, 64, 150, 90);
    EXPECT_EQ(Points(curves), (PointList{{0, 0}, {150, 90}, {255, 255}}));
    curves.RemovePoint(all, 150);
    EXPECT_EQ(Points(curves), (PointList{{0, 0}, {255, 255}}));
    curves.RemovePoint(all, 77);  // no such point
    EXPECT_EQ(Points(curves).size(), 2u);
    // A reference into the working data, so the later edits and the rebuild are visible through
    // it.
    const PDCurveChannel& channel = curves.FineWork().channels[all];
    EXPECT_EQ(channel.pointX[2], 0);  // freed slots hold the unused values
    EXPECT_EQ(channel.pointY[2], 255);

    // Editing does not rebuild; RebuildChannel does.
    curves.InsertPoint(all, 128, 200);
    EXPECT_EQ(channel.table[64], 64);
    curves.RebuildChannel(all);
    EXPECT_EQ(channel.table[64], 113);
    curves.RebuildChannel(4);  // no such channel: nothing happens
    // For a channel outside 0 to 3, InsertPoint changes nothing and FindPoint answers 0.
    curves.InsertPoint(-1, 5, 5);
    EXPECT_EQ(curves.FindPoint(7, 5), 0);
}

// 255 points is the limit, although the arrays have a slot with index 255. A new input is then
// refused without moving any point, but an existing input can still be given another output.
TEST(PointEditing, FullChannelTakesNoFurtherPoint) {
    PDFineAdjust fine = DefaultFine();
    PDFineChannel& full = fine.channels[kFineChannelAll];
    full.pointCount = 255;
    for (int k = 0; k < 255; ++k) {  // every input but 100
        // Inputs 0 to 99 and 101 to 255, with equal outputs, so the curve is the identity and 100
        // is the one input left to insert.
        full.pointX[k] = static_cast<BYTE>(k < 100 ? k : k + 1);
        full.pointY[k] = full.pointX[k];
    }
    full.pointY[255] = 0x77;  // the spare slot must stay as it is
    PDToneCurves curves;
    curves.SetFine(fine);
    EXPECT_TRUE(IsIdentity(curves.FineWork().channels[kFineChannelAll].table));
    curves.InsertPoint(kFineChannelAll, 100, 3);
    const PDCurveChannel& channel = curves.FineWork().channels[kFineChannelAll];
    EXPECT_EQ(channel.pointCount, 255);
    // Still 101: had the point been inserted, the entries from here on would have moved up by one.
    EXPECT_EQ(channel.pointX[100], 101);
    EXPECT_EQ(channel.pointY[255], 0x77);
    curves.InsertPoint(kFineChannelAll, 50, 7);  // an existing input still takes its output
    EXPECT_EQ(channel.pointY[50], 7);

    // An empty list is allowed while editing, and the first insert makes it a list of one.
    fine.channels[kFineChannelAll].pointCount = 0;
    curves.SetFine(fine);
    curves.InsertPoint(kFineChannelAll, 9, 9);
    EXPECT_EQ(Points(curves), (PointList{{9, 9}}));
}

// Fractions are cut, not rounded: 254.999 gives 254. Converting NaN or a value beyond the range of
// int is undefined in C++, so these have to be dealt with before the conversion.
TEST(CurveMath, TruncateLevelClampsAndMapsNaNToZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int> cases[] = {
        {std::nan(""), 0}, {inf, 255},   {-inf, 0},  {1e300, 255}, {-1e300, 0},
        {254.999, 254},    {255.0, 255}, {0.999, 0}, {-0.5, 0},    {127.5, 127},
    };
    for (auto [value, level] : cases) EXPECT_EQ(TruncateLevel(value), level) << value;
}

// A damaged record builds the same curve as the clean record it stands for.
struct DamagedCase {
    const char* name;
    PDFineChannel damaged;
    PDFineChannel clean;
};

// The builder walks the list and keeps a point only if its input is above that of the last one
// kept. Of inputs 0, 64, 40, 192, 100, 255 it drops 40 and 100, and of a repeated input the first
// output counts.
TEST(FineCurves, DamagedPointListsBuildTheCurveOfTheirRisingPoints) {
    std::vector<DamagedCase> cases(5);
    cases[0].name = "repeated input";
    SetPoints(cases[0].damaged, {{0, 0}, {128, 200}, {128, 50}, {255, 255}});
    SetPoints(cases[0].clean, {{0, 0}, {128, 200}, {255, 255}});
    cases[1].name = "unordered inputs";
    SetPoints(cases[1].damaged, {{0, 0}, {64, 32}, {40, 90}, {192, 224}, {100, 9}, {255, 255}});
    SetPoints(cases[1].clean, {{0, 0}, {64, 32}, {192, 224}, {255, 255}});
    cases[2].name = "count beyond the points given";
    SetPoints(cases[2].damaged, {{0, 0}, {128, 200}, {255, 255}});
    // The slots after the third have input 0, which is not above 255, so the walk drops them all.
    cases[2].damaged.pointCount = 200;  // unused slots hold (0, 255)
    SetPoints(cases[2].clean, {{0, 0}, {128, 200}, {255, 255}});
    cases[3].name = "count 0 keeps the straight line of the first two slots";
    SetPoints(cases[3].damaged, {{0, 30}, {255, 200}});
    cases[3].damaged.pointCount = 0;
    SetPoints(cases[3].clean, {{0, 30}, {255, 200}});
    cases[4].name = "count 1 likewise";
    SetPoints(cases[4].damaged, {{0, 30}, {255, 200}});
    cases[4].damaged.pointCount = 1;
    SetPoints(cases[4].clean, {{0, 30}, {255, 200}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChannelTable(c.damaged), ChannelTable(c.clean));
    }
}

// Damaged records whose curve is stated level by level.
struct DefinedCase {
    const char* name;
    PDFineChannel channel;
    int (*level)(int input);
};

// When a single rising point is left, the curve is flat at its output. Two points give a line that
// runs on past the last one: from (0, 40) and (200, 240) input 210 gives 250, and 215 upwards
// gives 255.
TEST(FineCurves, DamagedRecordsGiveDefinedLevels) {
    std::vector<DefinedCase> cases(6);
    cases[0] = {"all inputs equal: flat at the first output", {}, [](int) { return 90; }};
    SetPoints(cases[0].channel, {{7, 90}, {7, 10}, {7, 200}});
    cases[1] = {"two rising points left: the line through them", {}, [](int i) {
                    return std::min(40 + i, 255);
                }};
    SetPoints(cases[1].channel, {{0, 40}, {0, 90}, {200, 240}});
    cases[2] = {"single point input 0", {}, [](int) { return 255; }};
    SetSinglePoint(cases[2].channel, 0, 128);
    cases[3] = {"single point output 0", {}, [](int) { return 0; }};
    SetSinglePoint(cases[3].channel, 128, 0);
    // With both values zero the output decides, and the result is 0 rather than the 255 of a zero
    // input alone.
    cases[4] = {"single point 0/0", {}, [](int) { return 0; }};
    SetSinglePoint(cases[4].channel, 0, 0);
    cases[5] = {"mode 7 is a single point", {}, [](int i) { return i; }};
    // The point list would give another curve. It is ignored because of the mode, and the single
    // point left by the reset gives the identity.
    SetPoints(cases[5].channel, {{0, 0}, {128, 10}, {255, 0}});
    cases[5].channel.mode = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<BYTE, 256> table = ChannelTable(c.channel);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], c.level(i)) << "input " << i;
    }
}

// A 24-bit bitmap in one buffer: the header, then rows of width * 3 bytes
// padded to four. Pixel bytes count up from 1; padding bytes are 0xEE.
struct Dib {
    std::vector<DWORD> storage;  // keeps the header aligned
    // Both pointers lead into storage, so a copied Dib would still write to the original's buffer;
    // use the object where it was made.
    BITMAPINFOHEADER* header;
    BYTE* pixels;
    std::size_t size;
    int stride;

    Dib(LONG width, LONG height) {
        // Rows are padded to a multiple of four bytes: width 3 gives 9 and so 12, width 2 gives 6
        // and so 8.
        stride = (width * 3 + 3) / 4 * 4;
        // A negative height marks a top-down bitmap; the number of rows is its absolute value.
        int rows = height < 0 ? -height : height;
        size = sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(stride) * rows;
        storage.assign((size + 3) / 4, 0);
        header = reinterpret_cast<BITMAPINFOHEADER*>(storage.data());
        *header = {40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        pixels = reinterpret_cast<BYTE*>(header + 1);
        BYTE value = 1;
        for (int row = 0; row < rows; ++row) {
            for (int n = 0; n < stride; ++n) {
                // The padding has its own value, so a mapping that runs past the pixels of a row
                // is noticed.
                pixels[row * stride + n] = n < width * 3 ? value++ : 0xEE;
            }
        }
    }
    std::vector<BYTE> Bytes() const { return {pixels, pixels + (size - 40)}; }
};

// Red inverted, green +10 (brightness), blue identity.
PDToneCurves& BasicMapping() {
    static PDToneCurves curves;
    PDColorAdjust adjust = AdjustOn();
    adjust.contrast[0] = 0;
    adjust.brightness[0] = 0;
    adjust.brightness[1] = 10;
    // Gamma is not used here, so a module without the gamma table is enough.
    curves.SetAdjust(adjust, Modules().none);
    return curves;
}

TEST(DibMapping, BottomUpAndTopDownRowsWithPadding) {
    for (LONG height : {2, -2}) {
        SCOPED_TRACE(height);
        Dib dib(3, height);  // 9 pixel bytes and 3 padding bytes a row
        std::vector<BYTE> before = dib.Bytes();
        // With a null pixel pointer the pixels are taken to follow the header, and the size given
        // covers header and pixels together.
        BasicMapping().ApplyBasicToDib(dib.header, nullptr, dib.size, kFalse);
        std::vector<BYTE> after = dib.Bytes();
        for (int row = 0; row < 2; ++row) {
            for (int n = 0; n < 12; ++n) {
                int k = row * 12 + n;
                // Pixels are stored as blue, green, red, so remainder 1 is the green byte, the one
                // that brightness raises by 10.
                int expected = n >= 9 ? 0xEE : n % 3 == 1 ? before[k] + 10 : before[k];
                EXPECT_EQ(after[k], expected) << "byte " << k;
            }
        }
    }
}

TEST(DibMapping, SeparatePixelsForceAndFineCurves) {
    Dib dib(2, 1);
    std::vector<BYTE> original = dib.Bytes();
    PDToneCurves curves;
    PDColorAdjust adjust = AdjustOn();
    adjust.contrast[2] = 128;
    curves.SetAdjust(adjust, Modules().none);
    adjust.adjustOn = 0;
    curves.SetAdjust(adjust, Modules().none);  // identity tables, adjustment off
    curves.BuildBasicTables(Modules().none);   // doubled blue, the preview way
    // With a separate pixel pointer the size counts the pixel bytes only: one row of 6 plus 2
    // bytes of padding. The adjustment is off and the call is not forced, so nothing changes
    // despite the doubled blue table.
    curves.ApplyBasicToDib(dib.header, dib.pixels, 8, kFalse);
    EXPECT_EQ(dib.Bytes(), original);
    curves.ApplyBasicToDib(dib.header, dib.pixels, 8, kTrue);
    EXPECT_EQ(dib.pixels[0], 2 * original[0]);
    EXPECT_EQ(dib.pixels[3], 2 * original[3]);
    EXPECT_EQ(dib.pixels[4], original[4]);

    PDFineAdjust fine = DefaultFine();
    SetPoints(fine.channels[kFineChannelAll], {{0, 255}, {255, 0}});
    curves.SetFine(fine);
    std::vector<BYTE> mapped = dib.Bytes();
    curves.ApplyFineToDib(dib.header, dib.pixels, 8);  // fine off: nothing
    EXPECT_EQ(dib.Bytes(), mapped);
    // Setting the switch in the working copy is enough, because SetFine has already built the
    // inverted table.
    curves.FineWork().fineOn = 1;
    curves.ApplyFineToDib(dib.header, dib.pixels, 8);
    for (int n = 0; n < 6; ++n) EXPECT_EQ(dib.pixels[n], 255 - mapped[n]) << n;
    EXPECT_EQ(dib.pixels[6], 0xEE);
}

// The buffer really holds 40 + 24 = 64 bytes, and the headers claim something else. The extreme
// sizes would overflow 32-bit arithmetic, and the lowest height cannot even be negated, so the
// check has to work in a wider type or with limits.
TEST(DibMapping, HeadersThatDoNotFitTheBufferAreLeftAlone) {
    struct Case {
        const char* name;
        LONG width, height;
        DWORD headerSize;
        std::size_t size;  // bytes given, header included
    };
    const Case cases[] = {
        {"height 0", 3, 0, 40, 64},
        {"width 0", 0, 2, 40, 64},
        {"negative width", -3, 2, 40, 64},
        {"one byte short", 3, 2, 40, 40 + 23},
        {"absurd width", 0x7fffffff, 1, 40, 64},
        {"absurd height", 3, 0x7fffffff, 40, 64},
        {"absurd top-down height", 3, -0x7fffffff - 1, 40, 64},
        {"absurd both", 0x7fffffff, 0x7fffffff, 40, 64},
        {"header size beyond the buffer", 1, 1, 0x7fffffff, 64},
        {"header size below its own fields", 1, 1, 4, 64},
        {"buffer shorter than a header", 1, 1, 40, 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dib dib(3, 2);
        std::vector<BYTE> before = dib.Bytes();
        dib.header->biWidth = c.width;
        dib.header->biHeight = c.height;
        dib.header->biSize = c.headerSize;
        // Forced, so that an unchanged buffer comes from the size check and not from the
        // adjustment switch.
        BasicMapping().ApplyBasicToDib(dib.header, nullptr, c.size, kTrue);
        EXPECT_EQ(dib.Bytes(), before);
        BasicMapping().ApplyBasicToDib(dib.header, dib.pixels, c.size - 40, kTrue);
        // With separate pixels the header's own size is not needed to find them, so those two
        // cases may map their one pixel. For the 39-byte case the subtraction above wraps to a
        // huge unsigned size, so it is left out as well.
        if (c.headerSize == 40 && c.size >= 40) {
            EXPECT_EQ(dib.Bytes(), before);
        }
    }
}

}  // namespace
