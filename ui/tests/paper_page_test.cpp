// The Paper page in a running document sheet, worked through control
// requests: what it shows for a record, how it refuses bad numbers, the
// media gauges and the accept policy.
#include "ui/paper_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "common/remain_paper.h"
#include "platform/registry/registry.h"
#include "platform/system/user_session.h"
#include "platform/window/gdi.h"
#include "platform/window/ui_control.h"
#include "platform/window/ui_trace.h"
#include "platform/window/window_query.h"
#include "ui/driver_interface.h"
#include "ui/tests/ui_fixture.h"

namespace {

// Runs the Paper page in a real document property sheet on a second thread and works it from the
// test thread with text requests, addressed to the sheet by this caption. A test builds a record
// and passes RunSheet a callback, which reads controls, types and switches tabs. The callback has
// to close the sheet with button 1 (OK) or 2 (Cancel), because RunSheet joins the sheet's thread
// before it returns. One test opens no sheet and checks the media and port parsing directly.
const std::string kSheet = " \"SVR47D Document Properties\"";

class PaperPageTest : public UiTest {
  protected:
    // Runs the document sheet on a thread for `record` while `drive` works it;
    // the record the sheet wrote on OK.
    PDDevMode RunSheet(const PDDevMode& record, const std::function<void(HWND)>& drive,
                       DWORD extraMode = 0) {
        // The sheet reads a copy of the caller's record. The output starts zeroed, so a sheet that
        // writes nothing gives back zeros.
        PDDevMode in = record, out{};
        // The header points at these local records, which holds because the thread is joined
        // before they go out of scope. The size given is that of the whole PDDevMode, not of its
        // dm part alone.
        DOCUMENTPROPERTYHEADER header{
            sizeof header, 0,       Open(u"SVR47D"), u"SVR47D",
            &in.dm,        &out.dm, sizeof out,      DM_IN_BUFFER | DM_OUT_BUFFER | extraMode};
        std::thread runner([&] {
            CommonUiOptions options;
            options.title = u"SVR47D Document";
            CommonPropertySheetUIW(nullptr, &UiDocumentPropertySheets,
                                   reinterpret_cast<LPARAM>(&header), nullptr, options);
        });
        HWND sheet = nullptr;
        WaitFor([&] {
            auto found = FindVisibleWindows(u"SVR47D Document Properties");
            sheet = found.empty() ? nullptr : found.front();
            return sheet != nullptr;
        });
        EXPECT_NE(sheet, nullptr);
        // Skipped when no sheet appeared within the wait, so a callback can rely on a window that
        // was found.
        if (sheet) drive(sheet);
        runner.join();
        return out;
    }
    PDDevMode WithPaper(SHORT code, SHORT orientation) {
        PDDevMode record = Defaults();
        record.dm.dmPaperSize = code;
        record.dm.dmOrientation = orientation;
        return record;
    }
};

}  // namespace

TEST_F(PaperPageTest, ShowsThePapersSizeInDotsMillimetresAndInches) {
    struct Case {
        SHORT paper;
        SHORT orientation;
        const char16_t* dots;
        const char16_t* size;
    };
    const Case cases[] = {
        {520, 2, u"1086x1676 dots", u"102x152 mm / 4x6 inch"},
        {515, 1, nullptr, u"51x152 mm / 2x6 inch"},
        {524, 1, nullptr, u"127x127 mm / 5x5 inch"},
    };
    for (const Case& c : cases) {
        RunSheet(WithPaper(c.paper, c.orientation), [&](HWND sheet) {
            // Null dots mark a case that checks the size line alone.
            if (c.dots) {
                EXPECT_EQ(Control(sheet, 1039).text, c.dots) << c.paper;
            }
            EXPECT_EQ(Control(sheet, 1051).text, c.size) << c.paper;
            // Orientation 2 is landscape, so the landscape button is checked in the first case and
            // clear in the others.
            EXPECT_EQ(Control(sheet, 1002).control.check, c.orientation == 2 ? 1 : 0) << c.paper;
            RunUiControlRequest("press 2" + kSheet);
        });
    }
}

TEST_F(PaperPageTest, BadNumbersKeepThePageWithTheNearestBoundAndABeep) {
    // Atomic because the listener may count on the sheet's thread while the test thread reads. It
    // is declared ahead of the listener scope, so it outlives it.
    std::atomic<int> beeps{0};
    UiChangeListenerScope listening([&](HWND, std::string_view event) {
        if (event.starts_with("beep type=0x20")) ++beeps;
    });
    struct Case {
        int edit;
        const char* typed;
        const char16_t* corrected;
    };
    // One step outside each bound: copies run from 1 to 450 and scaling from 25 to 400.
    const Case cases[] = {
        {1004, "0", u"1"}, {1004, "451", u"450"}, {1005, "24", u"25"}, {1005, "401", u"400"}};
    RunSheet(Defaults(), [&](HWND sheet) {
        HWND tab = Control(sheet, 0x3020).hwnd;
        for (const Case& c : cases) {
            // Counted afresh for each case, so a beep left from an earlier one does not satisfy
            // the wait.
            int before = beeps;
            RunUiControlRequest("type " + std::to_string(c.edit) + " \"" + c.typed + "\"" + kSheet);
            // Asking for the second tab makes the page check its number. A refusal shows as a
            // beep, the corrected text and a selection still at tab 0.
            RunUiControlRequest("tab 1" + kSheet);
            EXPECT_TRUE(WaitFor([&] { return beeps > before; })) << c.typed;
            EXPECT_EQ(Control(sheet, c.edit).text, c.corrected) << c.typed;
            EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0) << "stays on the page";
        }
        RunUiControlRequest("press 2" + kSheet);
    });
}

TEST_F(PaperPageTest, TheLowerGaugeFillsItsShareOfTheWidth) {
    // Upper: no information; lower: 400 of 680 prints left.
    spooler_.SetData(u"SVR47D", u"RemainPaper", {0xFF, 0xFF, 0xFF, 0xFF, 0xA8, 0x02, 0x90, 0x01});
    RunSheet(Defaults(), [&](HWND sheet) {
        // The leading space comes from the page's text template, " %d pages".
        EXPECT_TRUE(WaitFor([&] { return Control(sheet, 1034).text == u" 400 pages"; }));
        WindowDescription gauge = Control(sheet, 1045);
        // The bar is looked for in the parent page's picture, not in one of the gauge control's
        // own.
        HWND page = gauge.parent;
        WindowBitmap bitmap;
        EXPECT_TRUE(WaitFor([&] {
            CopyWindowBitmap(page, &bitmap);
            return bitmap.version > 0;
        }));
        WindowDescription pageDescription;
        DescribeWindow(page, &pageDescription);
        // Taking off the page's client origin turns the gauge's position into an index into the
        // page's bitmap.
        int left = gauge.windowRect.left - pageDescription.clientRect.left;
        int top = gauge.windowRect.top - pageDescription.clientRect.top;
        int width = gauge.windowRect.right - gauge.windowRect.left;
        // Whole-number division, rounding down. A gauge 170 wide gives 400 * 170 / 680 = 100, so
        // columns 0 to 99 are green and column 100 is the first that must not be.
        int filled = 400 * width / 680;
        auto at = [&](int x) {
            return bitmap.pixels[static_cast<std::size_t>((top + 2) * bitmap.width + x)];
        };
        EXPECT_EQ(at(left), RGB(0, 255, 0));
        EXPECT_EQ(at(left + filled - 1), RGB(0, 255, 0));
        EXPECT_NE(at(left + filled), RGB(0, 255, 0));
        EXPECT_FALSE(Control(sheet, 1032).enabled) << "no upper information";
        RunUiControlRequest("press 2" + kSheet);
    });
}

TEST_F(PaperPageTest, RemainPaperAndPortRulesAsTheGaugesReadThem) {
    struct Case {
        DWORD value;
        bool present;
        WORD remaining;
    };
    // The high word holds the prints left and the low word the capacity. More left than the
    // capacity counts as 0 left, while all bits set or a capacity of zero means no information.
    const Case cases[] = {{(400u << 16) | 680u, true, 400},
                          {(680u << 16) | 400u, true, 0},
                          {0xFFFFFFFFu, false, 0},
                          {(5u << 16), false, 0}};
    for (const Case& c : cases) {
        const std::optional<UnitMedia> media = ParseUnitMedia(c.value);
        EXPECT_EQ(media.has_value(), c.present) << c.value;
        if (c.present) {
            EXPECT_EQ(media->remaining, c.remaining) << c.value;
        }
    }
    EXPECT_TRUE(IsUsbPort(u"USB001"));
    // One digit more than USB001 is refused, so a matching start is not enough.
    EXPECT_FALSE(IsUsbPort(u"USB0011"));
    EXPECT_FALSE(IsUsbPort(u"LPT1:"));
}

TEST_F(PaperPageTest, ANonAdministratorGetsTheRegistrysAcceptPolicy) {
    std::string error;
    ASSERT_TRUE(SaveUserSessionSettings({false, true, true}, error)) << error;
    // The zero round goes first: it creates the key if need be, and the second round merely opens
    // it to delete the value. With the value gone the policy is 1.
    for (bool valueZero : {true, false}) {
        if (valueZero) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                                      "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"
                                      "SVR47D\\PrinterDriverData",
                                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      0);
            DWORD zero = 0;
            RegSetValueExA(key, "AcceptKGwithA5", 0, 4, reinterpret_cast<BYTE*>(&zero), 4);
            RegCloseKey(key);
        } else {
            HKEY key = nullptr;
            RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                          "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\SVR47D\\"
                          "PrinterDriverData",
                          0, KEY_ALL_ACCESS, &key);
            RegDeleteValueA(key, "AcceptKGwithA5");
            RegCloseKey(key);
        }
        PDDevMode record = Defaults();
        std::u16string device = u"SVR47D";
        std::copy(device.begin(), device.end(), record.dm.dmDeviceName);
        // Starts opposite to the expected result, so a sheet that passed the record through
        // unchanged would fail both rounds.
        record.acceptSingle = valueZero ? 1 : 0;
        PDDevMode out = RunSheet(record, [&](HWND) { RunUiControlRequest("press 1" + kSheet); });
        EXPECT_EQ(out.acceptSingle, valueZero ? 0 : 1);
    }
}

// The orientation icons are painted into their statics' own pictures, which
// is what a view of the window shows.
TEST_F(PaperPageTest, OrientationIconsArePaintedIntoTheirStatics) {
    RunSheet(Defaults(), [](HWND sheet) {
        int painted = 0;
        for (const WindowDescription& d : DescribeWindowTree(sheet)) {
            if (d.iconId != 104 && d.iconId != 105) continue;
            WindowBitmap bitmap;
            ASSERT_TRUE(CopyWindowBitmap(d.hwnd, &bitmap));
            const COLORREF background = bitmap.pixels.empty() ? 0 : bitmap.pixels.front();
            // The first pixel stands for the background, so one pixel of another colour proves
            // drawing. An empty picture counts as not drawn.
            bool drawn = std::any_of(bitmap.pixels.begin(), bitmap.pixels.end(),
                                     [&](COLORREF p) { return p != background; });
            EXPECT_TRUE(drawn) << "icon " << d.iconId;
            ++painted;
        }
        // Both icons must turn up; without this count a tree holding neither would pass.
        EXPECT_EQ(painted, 2);
        RunUiControlRequest("press 2" + kSheet);
    });
}
