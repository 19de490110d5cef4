// The Fine Adjust dialog and the Color Adjust page, run on a thread of their
// own and driven from outside as a person would.
#include "ui/fine_adjust_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "platform/window/mouse.h"
#include "ui/adjust_file.h"
#include "ui/adjust_templates.h"
#include "ui/color_adjust_page.h"
#include "ui/tests/ui_fixture.h"

namespace {

namespace fs = std::filesystem;

// Drives the Fine Adjust dialog from the test thread while the dialog runs modally on a thread of
// its own. A test records the module, starts a FineAdjustRun with a record, sends it input, and
// ends with Finish, which joins the thread and makes the edited record readable through Fine. The
// dialog handles input in its own time, so results are polled here: 500 tries 10 ms apart and one
// last check, about five seconds.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        usleep(10000);
    }
    return condition();
}

// Keeps the list from the last poll, so the window returned is one the condition saw. Gives null
// when none appears in time, which the tests catch by asserting on Dialog().
HWND WaitForWindow(const std::u16string& caption) {
    std::vector<HWND> windows;
    WaitUntil([&] { return !(windows = FindVisibleWindows(caption)).empty(); });
    return windows.empty() ? nullptr : windows.front();
}

std::u16string Text(HWND dialog, int id) {
    return GetWindowTextW(GetDlgItem(dialog, id));
}

// The interface library's resources, as the library itself carries them.
struct DriverResources {
    DriverResources() { UiDllMain(UiTestModule(), DLL_PROCESS_ATTACH, nullptr); }
};

// Runs the Fine Adjust dialog on its own thread.
class FineAdjustRun {
  public:
    // The thread takes its own copy of the record. It starts in the body, when all members have
    // their initial values; started from the initialiser list it would run ahead of them, as
    // thread_ is declared first.
    explicit FineAdjustRun(const PDFineAdjust& fine) {
        thread_ = std::thread([this, fine] {
            PDGammaAdjustDialog dialog;
            dialog.fine = fine;
            result_ = dialog.DoModal(nullptr);
            fine_ = dialog.fine;
        });
        dialog_ = WaitForWindow(u"Fine Adjust");
    }
    // Serves a test that stopped early at an ASSERT: Cancel ends the modal loop so the join can
    // return, and a std::thread destroyed while joinable would terminate the program.
    ~FineAdjustRun() {
        if (thread_.joinable()) {
            if (dialog_) PressButton(GetDlgItem(dialog_, IDCANCEL));
            thread_.join();
        }
    }
    HWND Dialog() const { return dialog_; }
    // Spans 256 by 256 pixels from the control's corner, one per level, whatever the control's own
    // size.
    RECT Editor() const {
        RECT rect{};
        GetWindowRect(GetDlgItem(dialog_, fine_ids::kEditor), &rect);
        POINT corner{rect.left, rect.top};
        ScreenToClient(dialog_, &corner);
        return RECT{corner.x, corner.y, corner.x + 256, corner.y + 256};
    }
    // Client position of input x, output y.
    POINT At(int x, int y) const {
        // Output grows upwards while client y grows downwards: At(128, 200) is 128 right of and 55
        // below the editor's corner.
        RECT e = Editor();
        return POINT{e.left + x, e.top + 255 - y};
    }
    bool ReadoutIs(const std::u16string& input, const std::u16string& output) const {
        return WaitUntil([&] {
            return Text(dialog_, fine_ids::kInputValue) == input &&
                   Text(dialog_, fine_ids::kOutputValue) == output;
        });
    }
    LRESULT Finish(int button) {
        PressButton(GetDlgItem(dialog_, button));
        // The join puts the thread's writes before the reads of result_ and fine_. Call Finish
        // once, as a joined thread cannot be joined again.
        thread_.join();
        return result_;
    }
    const PDFineAdjust& Fine() const { return fine_; }

  private:
    std::thread thread_;
    HWND dialog_ = nullptr;
    std::atomic<LRESULT> result_{0};
    PDFineAdjust fine_{};
};

PDFineAdjust DefaultFine(bool on) {
    PDFineAdjust fine;
    ResetFineAdjust(fine);
    fine.fineOn = on ? 1 : 0;
    return fine;
}

std::vector<std::pair<int, int>> PointsOf(const PDFineChannel& channel) {
    std::vector<std::pair<int, int>> points;
    for (int k = 0; k < channel.pointCount; ++k)
        points.emplace_back(channel.pointX[k], channel.pointY[k]);
    return points;
}

TEST(FineAdjustDialog, OkOnADefaultRecordReturnsItUnchanged) {
    DriverResources resources;
    PDFineAdjust fine = DefaultFine(false);
    FineAdjustRun run(fine);
    ASSERT_TRUE(run.Dialog());
    EXPECT_EQ(run.Finish(IDOK), IDOK);
    EXPECT_EQ(0, std::memcmp(&run.Fine(), &fine, sizeof fine));
}

TEST(FineAdjustDialog, APressAddsAPointShownInTheEditorAndTheStrips) {
    DriverResources resources;
    FineAdjustRun run(DefaultFine(true));
    ASSERT_TRUE(run.Dialog());
    UserClick(run.Dialog(), run.At(128, 200));
    ASSERT_TRUE(run.ReadoutIs(u"128", u"200"));

    // The grey strip shows the curve: level 128 becomes 200.
    RECT strip{};
    GetWindowRect(GetDlgItem(run.Dialog(), fine_ids::kStrips[3]), &strip);
    POINT corner{strip.left, strip.top};
    ScreenToClient(run.Dialog(), &corner);
    int width = strip.right - strip.left;
    int column = -1;
    for (int i = 0; i < width; ++i) {
        // Takes the level at the column's centre, (i + 0.5) * 256 / width, in whole numbers. In a
        // strip 200 wide, column 100 gives 201 * 256 / 400 = 128. A strip 128 wide has only odd
        // levels, so column would stay -1.
        if ((2 * i + 1) * 256 / (2 * width) == 128) column = i;
    }
    ASSERT_GE(column, 0);
    // The editor and the strips repaint on their own: both are waited for.
    WindowBitmap bitmap;
    COLORREF pixel = 0;
    ASSERT_TRUE(WaitUntil([&] {
        CopyWindowBitmap(run.Dialog(), &bitmap);
        POINT p = run.At(130, 198);  // inside the marker
        pixel = bitmap.pixels[static_cast<std::size_t>((corner.y + 2) * bitmap.width + corner.x +
                                                       column)];
        return bitmap.pixels[static_cast<std::size_t>(p.y * bitmap.width + p.x)] == RGB(0, 0, 0) &&
               pixel == RGB(200, 200, 200);
    }));
    EXPECT_EQ(pixel, RGB(200, 200, 200));

    ASSERT_EQ(run.Finish(IDOK), IDOK);
    EXPECT_EQ(PointsOf(run.Fine().channels[kFineChannelAll]),
              (std::vector<std::pair<int, int>>{{0, 0}, {128, 200}, {255, 255}}));
}

TEST(FineAdjustDialog, EachColourSwitchesTheListAndTheEditedCurve) {
    DriverResources resources;
    FineAdjustRun run(DefaultFine(true));
    HWND dialog = run.Dialog();
    ASSERT_TRUE(dialog);
    HWND list = GetDlgItem(dialog, fine_ids::kChannelList);
    std::vector<std::u16string> items;
    int selected = -1;
    ComboBoxItems(list, &items, &selected);
    EXPECT_EQ(items.size(), 4u);
    EXPECT_EQ(selected, 3);

    UserCheck(GetDlgItem(dialog, fine_ids::kEachColor), true);
    // The dialog's thread refills the list, so an entry is chosen only after the three colours are
    // in.
    ASSERT_TRUE(WaitUntil([&] {
        ComboBoxItems(list, &items, &selected);
        return items.size() == 3 && selected == 0;
    }));
    UserChooseListEntry(list, 2);  // blue
    // The press lands on the straight default curve, and the drag lifts the new point by 80 levels
    // at the same input.
    UserDrag(dialog, run.At(100, 100), run.At(100, 180));
    ASSERT_TRUE(run.ReadoutIs(u"100", u"180"));

    UserCheck(GetDlgItem(dialog, fine_ids::kEachColor), false);
    ASSERT_TRUE(WaitUntil([&] {
        ComboBoxItems(list, &items, &selected);
        return items.size() == 4 && selected == 3 && Text(dialog, fine_ids::kInputValue) == u"-";
    }));
    UserCheck(GetDlgItem(dialog, fine_ids::kEachColor), true);
    ASSERT_TRUE(WaitUntil([&] {
        ComboBoxItems(list, &items, &selected);
        // Selection 2, not 0, shows that blue is remembered across the switch to the common curve.
        return items.size() == 3 && selected == 2;
    }));

    ASSERT_EQ(run.Finish(IDOK), IDOK);
    const PDFineAdjust& fine = run.Fine();
    EXPECT_EQ(fine.eachColor, 1);
    EXPECT_EQ(fine.shownChannel, 2);
    EXPECT_EQ(PointsOf(fine.channels[2]),
              (std::vector<std::pair<int, int>>{{0, 0}, {100, 180}, {255, 255}}));
    EXPECT_EQ(fine.channels[3].pointCount, 2);
}

TEST(FineAdjustDialog, DefaultsSwitchCurvesOnAndOffIgnoresPresses) {
    DriverResources resources;
    PDFineAdjust edited = DefaultFine(false);
    // The colour switch and the extra point make the record differ from the defaults, so the final
    // comparison shows that Defaults cleared both.
    edited.eachColor = 1;
    edited.channels[0].pointCount = 3;
    edited.channels[0].pointX[1] = 50;
    edited.channels[0].pointY[1] = 90;
    edited.channels[0].pointX[2] = 255;
    FineAdjustRun run(edited);
    HWND dialog = run.Dialog();
    ASSERT_TRUE(dialog);
    UserClick(dialog, run.At(128, 200));
    // An ignored press leaves no change to wait for, so the dialog just gets a tenth of a second
    // to react.
    usleep(100000);
    EXPECT_EQ(Text(dialog, fine_ids::kInputValue), u"-");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, fine_ids::kDefaults)));

    UserCheck(GetDlgItem(dialog, fine_ids::kAdjust), true);
    ASSERT_TRUE(
        WaitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, fine_ids::kDefaults)); }));
    PressButton(GetDlgItem(dialog, fine_ids::kDefaults));
    // The cleared box is the sign that Defaults has been handled before OK is pressed.
    ASSERT_TRUE(WaitUntil(
        [&] { return IsDlgButtonChecked(dialog, fine_ids::kEachColor) == BST_UNCHECKED; }));
    ASSERT_EQ(run.Finish(IDOK), IDOK);
    PDFineAdjust expected = DefaultFine(true);
    EXPECT_EQ(0, std::memcmp(&run.Fine(), &expected, sizeof expected));
}

}  // namespace
