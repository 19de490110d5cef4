/*
 * Checks how mouse presses, drags and releases in the curve area change the points of a channel
 * and the table built from them. A test fills a PDFineAdjust record, loads it into an editor with
 * a fixed area, and turns levels into client positions for Press and Drag. The editor works on the
 * PDToneCurves object it was built on, so results are read from there, or from a record filled by
 * Store. Drag and Release take effect only after an accepted Press, and Load and SetArea come
 * before all of them.
 */
#include "ui/fine_adjust_curve_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int, int>>;

constexpr CurveArea kArea{20, 30};

// Client position of input level x and output level y.
int Px(int x) {
    return kArea.ColumnOf(x);
}
int Py(int y) {
    return kArea.RowOf(y);
}

struct Editor {
    PDToneCurves curves;
    PDCurveEditor editor{curves};
    explicit Editor(const PDFineAdjust& fine) {
        editor.Load(fine);
        editor.SetArea(kArea);
    }
    const PDCurveChannel& Channel(int c) const { return curves.FineWork().channels[c]; }
    Points PointsOf(int c) const {
        Points points;
        const PDCurveChannel& channel = Channel(c);
        for (int k = 0; k < channel.pointCount; ++k) {
            points.emplace_back(channel.pointX[k], channel.pointY[k]);
        }
        return points;
    }
};

// Each colour is off in the reset record, so presses go to the common channel, index 3, unless a
// test changes that.
PDFineAdjust FineOn(Points common = {{0, 0}, {255, 255}}) {
    PDFineAdjust fine;
    ResetFineAdjust(fine);
    fine.fineOn = 1;
    PDFineChannel& all = fine.channels[kFineChannelAll];
    all.pointCount = static_cast<BYTE>(common.size());
    for (std::size_t k = 0; k < common.size(); ++k) {
        all.pointX[k] = static_cast<BYTE>(common[k].first);
        all.pointY[k] = static_cast<BYTE>(common[k].second);
    }
    return fine;
}

TEST(CurveEditor, PressesAtTheEdgesOfTheArea) {
    struct Case {
        int px, py;
        bool accepted;
        int input, output;
    };
    // Output is 255 minus the row's distance from the top, so top + 255 gives 0 and top - 1 would
    // give 256, which is cut to 255. Columns within the slack are cut to 0 or 255 in the same way.
    const Case cases[] = {
        {kArea.left - 10, Py(100), true, 0, 100},  // ten columns of slack on the left
        {kArea.left - 11, Py(100), false, 0, 0},
        {kArea.left + 265, Py(100), true, 255, 100},  // nine on the right
        {kArea.left + 266, Py(100), false, 0, 0},
        {Px(50), kArea.top - 1, true, 50, 255},  // the row above means 255
        {Px(50), kArea.top - 2, false, 0, 0},
        {Px(50), kArea.top + 255, true, 50, 0},
        {Px(50), kArea.top + 256, false, 0, 0},
    };
    for (const Case& c : cases) {
        Editor e(FineOn());
        auto readout = e.editor.Press(c.px, c.py);
        ASSERT_EQ(readout.has_value(), c.accepted) << c.px << "," << c.py;
        EXPECT_EQ(e.editor.Dragging(), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(readout->input, c.input);
        EXPECT_EQ(readout->output, c.output);
    }
}

TEST(CurveEditor, PressAddsAPointAndRebuildsTheCurve) {
    Editor e(FineOn());
    auto readout = e.editor.Press(Px(128), Py(200));
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->input, 128);
    EXPECT_EQ(readout->output, 200);
    EXPECT_EQ(e.PointsOf(3), (Points{{0, 0}, {128, 200}, {255, 255}}));
    // The curve is rounded, not made of straight pieces: a line from (0, 0) to (128, 200) would
    // give 100 at input 64, where the table has 113, and the next piece about 228 at 192, where it
    // has 241.
    const BYTE* table = e.Channel(3).table;
    EXPECT_EQ((std::vector<int>{table[0], table[64], table[128], table[192], table[255]}),
              (std::vector<int>{0, 113, 200, 241, 255}));
    EXPECT_EQ(e.Channel(3).dragX, 128);
    EXPECT_EQ(e.Channel(3).dragY, 200);
}

TEST(CurveEditor, PressesNearExistingPoints) {
    struct Case {
        const char* name;
        int input, output;
        Points after;
    };
    const Points start{{0, 0}, {100, 50}, {255, 255}};
    // An inner point's reach extends to its right only: 110 - 100 = 10 takes the point, 111 - 100
    // = 11 adds one, and 95 adds one although it is closer. The end at 0 has no such reach, as a
    // press at 5 shows, and a press at 0 or 255 itself changes only the end's output.
    const Case cases[] = {
        {"ten right of an inner point takes it", 110, 90, {{0, 0}, {110, 90}, {255, 255}}},
        {"on an inner point moves it", 100, 90, {{0, 0}, {100, 90}, {255, 255}}},
        {"eleven right adds a point", 111, 90, {{0, 0}, {100, 50}, {111, 90}, {255, 255}}},
        {"left of an inner point adds one", 95, 90, {{0, 0}, {95, 90}, {100, 50}, {255, 255}}},
        {"near the end at 0 adds one", 5, 90, {{0, 0}, {5, 90}, {100, 50}, {255, 255}}},
        {"the end at 0 moves up", 0, 40, {{0, 40}, {100, 50}, {255, 255}}},
        {"the end at 255 moves down", 255, 7, {{0, 0}, {100, 50}, {255, 7}}},
    };
    for (const Case& c : cases) {
        Editor e(FineOn(start));
        ASSERT_TRUE(e.editor.Press(Px(c.input), Py(c.output))) << c.name;
        EXPECT_EQ(e.PointsOf(3), c.after) << c.name;
    }
}

TEST(CurveEditor, DraggingSwallowsPassedPointsAndKeepsEndPoints) {
    {
        Editor e(FineOn({{0, 0}, {64, 32}, {192, 224}, {255, 255}}));
        e.editor.Press(Px(64), Py(32));
        e.editor.Drag(Px(150), Py(100));
        EXPECT_EQ(e.PointsOf(3), (Points{{0, 0}, {150, 100}, {192, 224}, {255, 255}}));
        e.editor.Drag(Px(200), Py(120));  // across its neighbour at 192
        EXPECT_EQ(e.PointsOf(3), (Points{{0, 0}, {200, 120}, {255, 255}}));
        e.editor.Drag(Px(10), Py(-20));  // back to the left, output clamped
        // The swallowed point at 192 does not return when the drag goes back. Output -20 lies
        // below the area, where a press would be refused, but a running drag continues there and
        // is cut to 0.
        EXPECT_EQ(e.PointsOf(3), (Points{{0, 0}, {10, 0}, {255, 255}}));
        // Release tells whether a drag was under way. After it a further drag is refused and a
        // second release gives false.
        EXPECT_TRUE(e.editor.Release());
        EXPECT_FALSE(e.editor.Drag(Px(100), Py(100)));
        EXPECT_FALSE(e.editor.Release());
    }
    {
        Editor e(FineOn({{0, 20}, {128, 128}, {255, 255}}));
        e.editor.Press(Px(0), Py(20));
        // Dragging an end point inwards leaves it in place and puts a new inner point under the
        // mouse, so the curve keeps a point at both ends of the input range.
        e.editor.Drag(Px(40), Py(60));
        EXPECT_EQ(e.PointsOf(3), (Points{{0, 20}, {40, 60}, {128, 128}, {255, 255}}));
        e.editor.Release();
        e.editor.Press(Px(255), Py(255));
        e.editor.Drag(Px(230), Py(250));
        EXPECT_EQ(e.PointsOf(3), (Points{{0, 20}, {40, 60}, {128, 128}, {230, 250}, {255, 255}}));
    }
    Editor idle(FineOn());
    EXPECT_FALSE(idle.editor.Drag(Px(100), Py(100)));
    EXPECT_EQ(idle.PointsOf(3), (Points{{0, 0}, {255, 255}}));
}

TEST(CurveEditor, SinglePointChannelTakesThePressAndNeverLevelZero) {
    PDFineAdjust fine = FineOn();
    fine.channels[3].mode = 0;
    Editor e(fine);
    e.editor.Press(Px(64), Py(128));
    EXPECT_EQ(e.Channel(3).pointIn, 64);
    EXPECT_EQ(e.Channel(3).pointOut, 128);
    // At a quarter of the point's input the curve already has half its output, 64; a straight line
    // to (64, 128) would give 32 here.
    EXPECT_EQ(e.Channel(3).table[16], 64);
    // The press went into pointIn and pointOut; the point list keeps its two ends.
    EXPECT_EQ(e.Channel(3).pointCount, 2);
    e.editor.Drag(Px(-40), Py(300));
    EXPECT_EQ(e.Channel(3).pointIn, 1);
    EXPECT_EQ(e.Channel(3).pointOut, 255);
}

TEST(CurveEditor, FineOffIgnoresPresses) {
    PDFineAdjust fine = FineOn();
    fine.fineOn = 0;
    Editor e(fine);
    EXPECT_FALSE(e.editor.Press(Px(128), Py(200)));
    EXPECT_FALSE(e.editor.Dragging());
    EXPECT_EQ(e.PointsOf(3), (Points{{0, 0}, {255, 255}}));
}

TEST(CurveEditor, ChannelFollowsEachColorAndTheChosenChannel) {
    PDFineAdjust fine = FineOn();
    fine.eachColor = 1;
    fine.shownChannel = 2;
    Editor e(fine);
    EXPECT_EQ(e.editor.CurrentChannel(), 2);
    e.editor.Press(Px(128), Py(30));
    e.editor.Release();
    EXPECT_EQ(e.PointsOf(2).size(), 3u);
    EXPECT_EQ(e.PointsOf(3).size(), 2u);

    e.editor.ChooseChannel(0);
    EXPECT_EQ(e.editor.CurrentChannel(), 0);
    e.editor.ChooseChannel(3);  // "All Color" is not in the list while each colour is on
    EXPECT_EQ(e.editor.CurrentChannel(), 0);

    e.editor.SetEachColor(false);
    EXPECT_EQ(e.editor.CurrentChannel(), 3);
    // With each colour off the common channel is the one edited, and this choice leaves the
    // remembered colour, 0, alone, so it comes back when each colour is switched on again.
    e.editor.ChooseChannel(3);
    EXPECT_EQ(e.editor.ShownChannel(), 0);
    e.editor.SetEachColor(true);
    EXPECT_EQ(e.editor.CurrentChannel(), 0);

    PDFineAdjust stored{};
    e.editor.Store(stored);
    EXPECT_EQ(stored.eachColor, 1);
    EXPECT_EQ(stored.shownChannel, 0);
    EXPECT_EQ(stored.channels[2].pointCount, 3);
}

TEST(CurveEditor, DefaultRecordComesBackUnchangedAndDefaultsSwitchCurvesOn) {
    PDFineAdjust fine;
    ResetFineAdjust(fine);
    Editor e(fine);
    PDFineAdjust stored{};
    e.editor.Store(stored);
    EXPECT_EQ(0, std::memcmp(&stored, &fine, sizeof fine));

    PDFineAdjust edited = FineOn({{0, 0}, {90, 10}, {255, 255}});
    edited.eachColor = 1;
    edited.channels[0].mode = 0;
    Editor d(edited);
    // Defaults both resets the editor and returns the new record, which differs from the one
    // ResetFineAdjust makes in having fineOn set.
    PDFineAdjust defaults = d.editor.Defaults();
    EXPECT_TRUE(d.editor.FineOn());
    EXPECT_FALSE(d.editor.EachColor());
    EXPECT_EQ(d.editor.CurrentChannel(), 3);
    d.editor.Store(stored);
    EXPECT_EQ(0, std::memcmp(&stored, &defaults, sizeof defaults));
    PDFineAdjust expected;
    ResetFineAdjust(expected);
    expected.fineOn = 1;
    EXPECT_EQ(0, std::memcmp(&stored, &expected, sizeof expected));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(d.Channel(0).table[i], i);
}

// Records only a damaged file can hold: every press and drag over the whole
// area stays within the tables (the sanitizer build watches) and ends.
TEST(CurveEditor, DamagedRecordsCanBeEditedSafely) {
    std::vector<std::pair<std::string, PDFineAdjust>> records;
    PDFineAdjust full = FineOn();
    full.channels[3].pointCount = 255;  // 255 points, all but two at (0, 255)
    records.emplace_back("255 repeated points", full);
    PDFineAdjust unordered = FineOn({{200, 10}, {30, 90}, {30, 20}, {255, 0}, {0, 255}});
    records.emplace_back("unordered and repeated", unordered);
    PDFineAdjust none = FineOn();
    none.channels[3].pointCount = 0;
    records.emplace_back("no point", none);
    PDFineAdjust single = FineOn();
    single.channels[3].mode = 0;
    single.channels[3].pointIn = 0;
    single.channels[3].pointOut = 0;
    records.emplace_back("single point at 0", single);
    PDFineAdjust shown = FineOn();
    shown.eachColor = 1;
    // Beyond the channels 0 to 3, so the editor has to settle on a valid one before anything is
    // indexed with it.
    shown.shownChannel = 9;
    shown.channels[0].mode = 7;
    records.emplace_back("shown channel 9", shown);

    for (auto& [name, fine] : records) {
        Editor e(fine);
        ASSERT_GE(e.editor.CurrentChannel(), 0) << name;
        ASSERT_LE(e.editor.CurrentChannel(), 3) << name;
        // Runs from beyond the slack on the left to beyond it on the right. The remainder keeps
        // its sign, so x = -5 gives output -15, a row below the area, and that press is refused.
        for (int x = -12; x <= 268; x += 7) {
            e.editor.Press(Px(x), Py((x * 3) % 256));
            // Seven drags from input 255 down to 33, with the output rising, carry a grabbed point
            // across others on its way.
            for (int step = 0; step < 256; step += 37) e.editor.Drag(Px(255 - step), Py(step));
            e.editor.Release();
        }
        const PDCurveChannel& channel = e.Channel(e.editor.CurrentChannel());
        EXPECT_GE(channel.pointCount, 1) << name;
        PDFineAdjust stored{};
        e.editor.Store(stored);
        EXPECT_EQ(stored.channels[e.editor.CurrentChannel()].pointCount, channel.pointCount);
    }
}

}  // namespace
