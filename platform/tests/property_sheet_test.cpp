// Property sheets, the common property sheet UI and file dialogs, driven from outside by
// control requests while the sheet runs on a thread of its own.
#include "platform/window/property_sheet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/utf16.h"
#include "platform/window/common_controls.h"
#include "platform/window/common_ui.h"
#include "platform/window/file_dialog.h"
#include "platform/window/message_box.h"
#include "platform/window/ui_control.h"
#include "platform/window/ui_trace.h"

namespace {

// Runs two pages with one checkbox each, first through PropertySheetW and then through
// CommonPropertySheetUIW, and a save dialog through GetSaveFileNameW. Each of these calls blocks,
// so a runner thread makes it while the test thread finds the window by its caption, sends
// requests and joins the runner before it reads the final result. PageProc writes the
// notifications a page receives into one shared list, which the sheet test empties and compares
// with the expected order.
constexpr int kCheckId = 100;
constexpr DialogItemTemplate kPageItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 7, 80, 10, kCheckId, u"BUTTON", u"Choice"},
};
// Neither page is larger in both directions, 200 by 120 against 180 by 140, so a sheet that fits
// both takes its width from one and its height from the other. Both use the same items, so the
// checkbox has the same id on each.
constexpr DialogTemplate kPaperPage = {WS_CHILD,        0, 0,          200, 120, u"Paper",
                                       u"MS Shell Dlg", 8, kPageItems, 1};
constexpr DialogTemplate kOptionsPage = {WS_CHILD,        0, 0,          180, 140, u"Options",
                                         u"MS Shell Dlg", 8, kPageItems, 1};

// What the pages heard, in order: "<page> <event>".
std::mutex eventsLock;
// Filled on the sheet's thread and read on the test's, so every access holds eventsLock.
std::vector<std::string> events;
std::atomic<bool> paperRefusesToLeave{false};

void Record(const std::string& event) {
    std::lock_guard guard(eventsLock);
    events.push_back(event);
}

// Takes the list and leaves an empty one under a single lock, so an event recorded meanwhile lands
// in the next batch and is not lost.
std::vector<std::string> TakeEvents() {
    std::lock_guard guard(eventsLock);
    return std::exchange(events, {});
}

// Reaches PageProc as the page's lParam, by address, so it must outlive the sheet. The last three
// fields are set only under the common UI; in the plain sheet callback stays null.
struct PageData {
    const char* name;
    PFNCOMPROPSHEET callback = nullptr;
    HANDLE sheet = nullptr;
    LRESULT handle = 0;
};

// Picks up its PageData from the page structure in WM_INITDIALOG and keeps it in the window's user
// data for later messages. A click on the checkbox is reported to the sheet as a change;
// notifications are recorded and answered.
LRESULT PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* page = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, page->lParam);
        return 1;
    }
    auto* data = reinterpret_cast<PageData*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that arrive before WM_INITDIALOG find no data yet.
    if (!data) return 0;
    if (message == WM_COMMAND && LoWord(wParam) == kCheckId && HiWord(wParam) == BN_CLICKED) {
        SendMessageW(GetParent(hwnd), PSM_CHANGED, reinterpret_cast<WPARAM>(hwnd), 0);
        return 1;
    }
    if (message != WM_NOTIFY) return 0;
    auto* notify = reinterpret_cast<PSHNOTIFY*>(lParam);
    std::string name = data->name;
    LRESULT result = 0;
    switch (notify->hdr.code) {
        case PSN_SETACTIVE:
            Record(name + " setactive");
            result = 1;  // not used by the sheet
            break;
        case PSN_KILLACTIVE:
            Record(name + " killactive");
            // A nonzero answer keeps the sheet on this page. Only paper refuses, and only while
            // the test has the flag set.
            result = name == "paper" && paperRefusesToLeave ? 1 : 0;
            break;
        case PSN_APPLY:
            Record(name + " apply " + std::to_string(notify->lParam));
            // Under the common UI the page reports CPSUI_OK for its own handle, which is what
            // brings the driver its SET_RESULT call.
            if (data->callback)
                data->callback(data->sheet, CPSFUNC_SET_RESULT, data->handle, CPSUI_OK);
            break;
        case PSN_RESET:
            Record(name + " reset");
            break;
        default:
            return 0;
    }
    // The return value of a dialog procedure only says that the message was handled; the answer to
    // the notification travels in DWLP_MSGRESULT.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return 1;
}

// PSP_DLGINDIRECT means the page refers to a template in memory, not to a resource. The template
// and the data are passed by address, so both must live as long as the page.
HPROPSHEETPAGE MakePage(const DialogTemplate& dialog, PageData& data) {
    PROPSHEETPAGEW page{sizeof(PROPSHEETPAGEW),
                        PSP_DLGINDIRECT,
                        nullptr,
                        0,
                        &dialog,
                        nullptr,
                        nullptr,
                        &PageProc,
                        reinterpret_cast<LPARAM>(&data),
                        nullptr,
                        nullptr,
                        nullptr};
    return CreatePropertySheetPageW(&page);
}

// Polls up to 500 times, 10 ms apart, so it gives up after about five seconds and returns false.
// The condition runs on the calling thread.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Returns null when no visible window has the caption in time, and the first one when several do.
HWND WaitForWindow(const std::u16string& caption) {
    HWND found = nullptr;
    WaitFor([&] {
        auto windows = FindVisibleWindows(caption);
        found = windows.empty() ? nullptr : windows.front();
        return found != nullptr;
    });
    return found;
}

int CurrentTab(HWND sheet) {
    return static_cast<int>(SendMessageW(GetDlgItem(sheet, kSheetTabId), TCM_GETCURSEL, 0, 0));
}

}  // namespace

TEST(PropertySheet, ApplyWaitsForAChangeAndARefusingPageKeepsTheSheet) {
    TakeEvents();
    PageData paper{"paper"}, options{"options"};
    HPROPSHEETPAGE pages[] = {MakePage(kPaperPage, paper), MakePage(kOptionsPage, options)};
    std::atomic<LRESULT> result{-2};
    std::thread runner([&] {
        // PSH_PROPTITLE adds "Properties" to the caption, which is why the test looks for "Probe
        // sheet Properties".
        PROPSHEETHEADERW header{
            sizeof header, PSH_PROPTITLE, nullptr, nullptr, u"Probe sheet", 2, 0, pages};
        result = PropertySheetW(&header);
    });
    HWND sheet = WaitForWindow(u"Probe sheet Properties");
    ASSERT_NE(sheet, nullptr);
    HWND apply = GetDlgItem(sheet, kSheetApplyId);
    EXPECT_FALSE(IsWindowEnabled(apply));
    // The click goes through PageProc, which sends PSM_CHANGED; that message is what enables
    // Apply.
    ASSERT_TRUE(RunUiControlRequest("check 100 1 \"Probe sheet Properties\""));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(apply); }));

    paperRefusesToLeave = true;
    // Drops what the pages recorded while opening, so that only the two refusals are counted
    // below.
    TakeEvents();
    // Tab 1 is the second page, counted from 0, while press 1 is the OK button's id. Each asks the
    // current page to let go, which gives one killactive apiece.
    RunUiControlRequest("tab 1 \"Probe sheet Properties\"");
    RunUiControlRequest("press 1 \"Probe sheet Properties\"");
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard guard(eventsLock);
        return events.size() >= 2;
    }));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"paper killactive", "paper killactive"}));
    EXPECT_EQ(CurrentTab(sheet), 0) << "the page refused to be left";
    EXPECT_TRUE(IsWindowVisible(sheet)) << "OK does not close the sheet then";

    paperRefusesToLeave = false;
    TakeEvents();
    RunUiControlRequest("tab 1 \"Probe sheet Properties\"");
    // OK must not be pressed before the tab has moved, or paper and not options would be the page
    // asked to leave.
    ASSERT_TRUE(WaitFor([&] { return CurrentTab(sheet) == 1; }));
    RunUiControlRequest("press 1 \"Probe sheet Properties\"");
    runner.join();
    EXPECT_EQ(result, 1);
    // Leaving paper makes options active. OK then asks only the current page, options, and after
    // it agrees applies both pages in sheet order.
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"paper killactive", "options setactive",
                                        "options killactive", "paper apply 1", "options apply 1"}));
}

namespace {

struct DriverProbe {
    std::vector<WORD> reasons;
    std::vector<LRESULT> added;
    PageData paper{"paper"}, options{"options"};
};
// ProbeDriver gets 0 as its lParam, so it finds its record here. It must point to a live
// DriverProbe for as long as the runner thread works.
DriverProbe* probe = nullptr;

LONG ProbeDriver(PROPSHEETUI_INFO* info, LPARAM lParam) {
    probe->reasons.push_back(info->Reason);
    switch (info->Reason) {
        case PROPSHEETUI_REASON_INIT:
            // Offers paper, then options. The callback and the sheet handle are stored before a
            // page is made, because PageProc needs them when it is applied.
            for (PageData* data : {&probe->paper, &probe->options}) {
                data->callback = info->pfnComPropSheet;
                data->sheet = info->hComPropSheet;
                HPROPSHEETPAGE page =
                    MakePage(data == &probe->paper ? kPaperPage : kOptionsPage, *data);
                data->handle =
                    info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                          reinterpret_cast<LPARAM>(page), 0);
                probe->added.push_back(data->handle);
                // This leaves the loop, not the switch: after a refusal no further page is
                // offered, yet the driver still returns 1 and the sheet opens with the pages it
                // has. The zero handle has already been recorded, so the test counts only nonzero
                // ones.
                if (!data->handle) break;
            }
            return 1;
        case PROPSHEETUI_REASON_SET_RESULT:
            // Passes the page's result on as the result of the whole sheet.
            info->Result = static_cast<std::uintptr_t>(
                reinterpret_cast<const SETRESULT_INFO*>(lParam)->Result);
            return 1;
        default:
            return 1;
    }
}

}  // namespace

TEST(CommonUi, CallsTheDriverInOrderAndHonoursItsKeys) {
    struct Case {
        const char* key;
        int refusePagesFrom;
        LRESULT closed;
        std::vector<WORD> reasons;
        std::size_t pages;
    };
    // The reasons read 0 for init, 1 for the header, 3 for set result and 2 for destroy; escape
    // skips 3 because no page is applied. With refusePagesFrom at 1, paper at index 0 is accepted
    // and options refused, which leaves one page, while -1 refuses none.
    const Case cases[] = {
        // Only pages that were shown hear PSN_APPLY: one result.
        {"enter", -1, CPSUI_OK, {0, 1, 3, 2}, 2},
        {"escape", 1, CPSUI_CANCEL, {0, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        DriverProbe driver;
        probe = &driver;
        TakeEvents();
        // Neither case expects 99, so the 0 after a cancel proves that the call wrote the result.
        std::uintptr_t result = 99;
        std::atomic<LRESULT> closed{-2};
        std::thread runner([&] {
            CommonUiOptions options;
            options.title = u"Probe printer";
            options.refusePagesFrom = c.refusePagesFrom;
            closed = CommonPropertySheetUIW(nullptr, &ProbeDriver, 0, &result, options);
        });
        ASSERT_NE(WaitForWindow(u"Probe printer Properties"), nullptr) << c.key;
        RunUiControlRequest(std::string("key ") + c.key + " \"Probe printer Properties\"");
        runner.join();
        EXPECT_EQ(closed, c.closed) << c.key;
        EXPECT_EQ(driver.reasons, c.reasons) << c.key;
        EXPECT_EQ(std::count_if(driver.added.begin(), driver.added.end(),
                                [](LRESULT h) { return h != 0; }),
                  static_cast<long>(c.pages))
            << c.key;
        EXPECT_EQ(result, c.closed == CPSUI_OK ? static_cast<std::uintptr_t>(CPSUI_OK) : 0u)
            << c.key;
    }
    probe = nullptr;
}

TEST(FileDialog, AnsweredFromOutsideWithDefaultExtensionAndOverwriteQuestion) {
    // The process id keeps test runs at the same time out of each other's folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("svr47-filedialog-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "taken.svr") << "x";
    std::vector<std::u16string> questions;
    SetMessageBoxAnswer([&](const MessageBoxRequest& request) {
        questions.push_back(request.text);
        return IDNO;
    });
    std::atomic<BOOL> chosen{-1};
    WCHAR file[260] = u"first";
    std::thread runner([&] {
        // The filter is a list of NUL-separated strings that ends with an empty one; the literal's
        // own closing NUL supplies that end.
        OPENFILENAMEW request{sizeof(OPENFILENAMEW),
                              nullptr,
                              u"Color adjust (*.svr)\0*.svr\0",
                              1,
                              file,
                              260,
                              nullptr,
                              u"Save adjust",
                              OFN_OVERWRITEPROMPT,
                              u"svr"};
        chosen = GetSaveFileNameW(&request);
    });
    ASSERT_NE(WaitForWindow(u"Save adjust"), nullptr);
    // Given without an extension, the name gets "svr" added and so meets the existing taken.svr.
    // That brings up the overwrite question, which is answered with no.
    std::string base = (folder / "taken").string();
    ASSERT_TRUE(RunUiControlRequest("file \"" + base + "\" \"Save adjust\""));
    ASSERT_TRUE(WaitFor([&] { return !questions.empty(); }));
    EXPECT_EQ(chosen, -1) << "refused: the dialog stays";
    // No new.svr exists, so no question comes and the dialog can close.
    ASSERT_TRUE(RunUiControlRequest("file \"" + (folder / "new").string() + "\" \"Save adjust\""));
    runner.join();
    // The answer function refers to the local list of questions, so it is removed before that list
    // goes away, and only after the dialog's thread has ended.
    SetMessageBoxAnswer(nullptr);
    EXPECT_EQ(chosen, kTrue);
    EXPECT_EQ(std::u16string(file), Utf8ToUtf16((folder / "new.svr").string()));
    std::filesystem::remove_all(folder);
}
