// The Options page's speed list and correction checks, and the About dialog
// opened from the Paper page, in a running document sheet.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/system/os_version.h"
#include "platform/window/ui_control.h"
#include "platform/window/ui_trace.h"
#include "platform/window/window_query.h"
#include "ui/about_dialog.h"
#include "ui/driver_interface.h"
#include "ui/tests/ui_fixture.h"

namespace {

// Names the target window by its caption; the leading space separates it from the request it is
// appended to.
const std::string kSheet = " \"SVR47D Document Properties\"";

// Null when no visible window has the caption within WaitFor's five seconds; with several, the
// first one listed.
HWND WaitForWindow(const std::u16string& caption) {
    HWND found = nullptr;
    WaitFor([&] {
        auto windows = FindVisibleWindows(caption);
        found = windows.empty() ? nullptr : windows.front();
        return found != nullptr;
    });
    return found;
}

class SheetTest : public UiTest {
  protected:
    // The sheet runs on its own thread because the call returns only once the sheet has closed,
    // which leaves this thread free to work it. So drive has to end with OK or Cancel, or the join
    // never returns.
    PDDevMode RunSheet(const PDDevMode& record, const std::function<void(HWND)>& drive) {
        PDDevMode in = record, out{};
        DOCUMENTPROPERTYHEADER header{
            sizeof header, 0,       Open(u"SVR47D"), u"SVR47D",
            &in.dm,        &out.dm, sizeof out,      DM_IN_BUFFER | DM_OUT_BUFFER};
        std::thread runner([&] {
            CommonUiOptions options;
            options.title = u"SVR47D Document";
            CommonPropertySheetUIW(nullptr, &UiDocumentPropertySheets,
                                   reinterpret_cast<LPARAM>(&header), nullptr, options);
        });
        HWND sheet = WaitForWindow(u"SVR47D Document Properties");
        EXPECT_NE(sheet, nullptr);
        if (sheet) drive(sheet);
        runner.join();
        return out;
    }
};

}  // namespace

TEST_F(SheetTest, TheSpeedListFollowsTheFinish) {
    PDDevMode record = Defaults();
    record.printFinish = 1;
    record.printSpeed = 0;
    PDDevMode out = RunSheet(record, [&](HWND sheet) {
        RunUiControlRequest("tab 1" + kSheet);
        ASSERT_TRUE(WaitFor([&] { return Control(sheet, 1079).shown; }));
        WindowDescription speed = Control(sheet, 1079);
        EXPECT_EQ(speed.listItems, (std::vector<std::u16string>{u"SuperFine", u"UltraFine"}));
        // With the finish on, Fine is not offered, so the record's speed 0 has no entry and index
        // 0 means SuperFine. Clearing control 1073 puts Fine in front, which moves the same speed
        // to index 1, and OK then writes 1 to printSpeed.
        EXPECT_EQ(speed.listSelection, 0);
        RunUiControlRequest("check 1073 0" + kSheet);
        EXPECT_TRUE(WaitFor([&] { return Control(sheet, 1079).listItems.size() == 3; }));
        speed = Control(sheet, 1079);
        EXPECT_EQ(speed.listItems.front(), u"Fine");
        EXPECT_EQ(speed.listSelection, 1) << "SuperFine stays chosen";
        RunUiControlRequest("press 1" + kSheet);
    });
    EXPECT_EQ(out.printSpeed, 1);
    EXPECT_EQ(out.printFinish, 0);
}

TEST_F(SheetTest, ACorrectionOutOfRangeMovesTheSliderAndIsRefusedOnLeaving) {
    // Atomic because the sheet runs on another thread while this one polls the count.
    std::atomic<int> beeps{0};
    UiChangeListenerScope listening([&](HWND, std::string_view event) {
        if (event.starts_with("beep type=0x20")) ++beeps;
    });
    PDDevMode record = Defaults();
    record.colorCorrection = 1;
    RunSheet(record, [&](HWND sheet) {
        RunUiControlRequest("tab 1" + kSheet);
        ASSERT_TRUE(WaitFor([&] { return Control(sheet, 1058).shown; }));
        RunUiControlRequest("type 1058 \"350\"" + kSheet);
        // Typing alone corrects only the slider: 350 puts it at 200, the upper bound, and the edit
        // keeps 350 until the page is left.
        EXPECT_TRUE(WaitFor([&] { return Control(sheet, 1066).control.position == 200; }));
        EXPECT_EQ(Control(sheet, 1058).text, u"350");
        RunUiControlRequest("tab 0" + kSheet);
        EXPECT_TRUE(WaitFor([&] { return beeps > 0; }));
        EXPECT_EQ(Control(sheet, 1058).text, u"200");
        // Index 1 is the page that was asked to close, so the switch to tab 0 did not happen.
        EXPECT_EQ(SendMessageW(Control(sheet, 0x3020).hwnd, TCM_GETCURSEL, 0, 0), 1);
        RunUiControlRequest("press 2" + kSheet);
    });
}

TEST_F(SheetTest, AboutNamesTheSystemAndShowsMissingModulesAsUnknown) {
    struct Case {
        DWORD major, minor;
        const char16_t* title;
        bool statusMonitorLine;
    };
    const Case cases[] = {
        {6, 1, u"TREMONTANE  SVR47D Ver.1.12\nDigital Color Printer for Windows 7", true},
        {5, 1, u"TREMONTANE  SVR47D Ver.1.12\nDigital Color Printer for Windows XP", false},
        {10, 0, u"TREMONTANE  SVR47D Ver.1.12\nDigital Color Printer for Windows", true},
    };
    for (const Case& c : cases) {
        // Saved before the sheet starts, so that this round's dialog names this version. The table
        // covers a named system with the status monitor line, one without it, and 10.0, whose
        // title ends in plain Windows.
        OsVersionSettings os;
        os.major = c.major;
        os.minor = c.minor;
        std::string error;
        ASSERT_TRUE(SaveOsVersionSettings(os, error)) << error;
        RunSheet(Defaults(), [&](HWND) {
            RunUiControlRequest("press 1003" + kSheet);
            HWND about = WaitForWindow(u"About");
            ASSERT_NE(about, nullptr);
            EXPECT_EQ(Control(about, 1029).text, c.title);
            EXPECT_EQ(Control(about, 1070).shown, c.statusMonitorLine) << c.major;
            EXPECT_EQ(Control(about, 1016).text, u"SVR47NU.DLL        (-.--) ");
            EXPECT_TRUE(Control(about, 1019).shown);
            EXPECT_FALSE(Control(about, 1018).shown);
            RunUiControlRequest("key escape \"About\"");
            // The next round looks for a window of the same caption, so the old one must be gone
            // first or WaitForWindow could return it.
            EXPECT_TRUE(WaitFor([] { return FindVisibleWindows(u"About").empty(); }));
            RunUiControlRequest("press 2" + kSheet);
        });
    }
    EXPECT_EQ(std::u16string(OperatingSystemName(6, 2)), u"Windows 8");
}
