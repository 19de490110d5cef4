// Modal dialogs, their keys, combo boxes, the system menu and message boxes
// of the headless window layer.
#include "platform/window/modal_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/sync/sync.h"
#include "platform/window/message_box.h"

namespace {

// The order here is the tab order the tests rely on: Go has the focus first, and Tab on the list,
// the last stop, leads back to Go.
constexpr DialogItemTemplate kItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 10, 50, 14, IDOK, u"BUTTON", u"Go"},
    {WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 10, 30, 50, 14, IDCANCEL, u"BUTTON", u"Close"},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 70, 10, 100, 80, 1000, u"COMBOBOX", u""},
};
constexpr DialogTemplate kDialog = {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                    0,
                                    0,
                                    200,
                                    60,
                                    u"Modal probe",
                                    u"MS Shell Dlg",
                                    9,
                                    kItems,
                                    3};

// None of the items has this id, so a command that carries it can come from Settle alone.
constexpr WORD kMarker = 999;

// Counts what reaches the dialog. The handlers run on the thread of the modal loop while the test
// reads the counters from its own, hence the atomics.
class ProbeDialog : public ModalDialog {
  public:
    std::atomic<int> oks{0};
    std::atomic<int> selectionChanges{0};
    std::atomic<int> aboutChoices{0};
    std::atomic<int> markers{0};
    std::atomic<HWND> window{nullptr};
    ComboBox list;

  protected:
    void DoDataExchange() override { list.Bind(hwnd_, 1000); }
    BOOL OnInitDialog() override {
        // Comes first because `list` is used right after it and is bound nowhere but in
        // DoDataExchange.
        ModalDialog::OnInitDialog();
        list.AddString(u"first");
        // AddString returns the index of the new entry, so 42 belongs to "second", at index 1.
        list.SetItemData(list.AddString(u"second"), 42);
        list.SetCurSel(0);
        HMENU menu = GetSystemMenu(hwnd_, kFalse);
        AppendMenuW(menu, MF_STRING, 0x10, u"&About...");
        // Set last: once the test sees a window, the list and the menu are already filled.
        window = hwnd_;
        return kTrue;
    }
    // Leaves out the base class, so the dialog stays open and further presses can be counted.
    void OnOK() override { ++oks; }
    void OnCommand(WORD id, WORD code) override {
        if (id == 1000 && code == CBN_SELCHANGE) ++selectionChanges;
        if (id == kMarker) ++markers;
    }
    void OnSysCommand(UINT id, LPARAM lParam) override {
        // The added item ends here; other system commands go on to the base class.
        if (id == 0x10) {
            ++aboutChoices;
            return;
        }
        ModalDialog::OnSysCommand(id, lParam);
    }
};

// Runs a dialog's modal loop on a thread of its own.
class DialogThread {
  public:
    explicit DialogThread(ProbeDialog& dialog)
        : thread_([&] { result = dialog.DoModalIndirect(kDialog); }) {}
    ~DialogThread() {
        // Destroying a std::thread that is still joinable would end the program. After Join there
        // is nothing left to wait for.
        if (thread_.joinable()) thread_.join();
    }
    void Join() { thread_.join(); }
    // Declared before thread_ so that it is initialised before the thread can store into it. It
    // stays at -2 until the modal loop has returned.
    std::atomic<int> result{-2};

  private:
    std::thread thread_;
};

bool WaitUntil(const std::function<bool()>& condition) {
    // Up to 500 checks 10 ms apart, so about five seconds, then a last one for a condition met
    // during the final sleep.
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

// Waits until the dialog's thread has taken every message posted so far.
void Settle(ProbeDialog& dialog) {
    int before = dialog.markers;
    // The marker queues behind the messages posted before it, so its arrival shows that they have
    // been handled. The count is read before posting, or a quick arrival could be missed.
    PostMessageW(dialog.window, WM_COMMAND, MakeWParam(kMarker, 0), 0);
    WaitUntil([&] { return dialog.markers > before; });
}

}  // namespace

TEST(ModalDialog, DialogKeysActOnTheFocusAndEscapeCancels) {
    ProbeDialog dialog;
    DialogThread thread(dialog);
    ASSERT_TRUE(WaitUntil([&] { return dialog.window.load() && IsWindowVisible(dialog.window); }));
    HWND hwnd = dialog.window;
    HWND go = GetDlgItem(hwnd, IDOK), close = GetDlgItem(hwnd, IDCANCEL);
    EXPECT_EQ(GetFocus(hwnd), go) << "the first tab stop has the focus";

    // The list is no push button, so Enter falls to the default button and ends in OnOK.
    SetFocus(GetDlgItem(hwnd, 1000));
    PressKey(hwnd, VK_RETURN);
    Settle(dialog);
    EXPECT_EQ(dialog.oks, 1) << "Enter elsewhere presses the default button";
    // The list still has the focus, and Down moves its selection from entry 0 to entry 1.
    PressKey(hwnd, VK_DOWN);
    Settle(dialog);
    EXPECT_EQ(dialog.list.GetCurSel(), 1);
    EXPECT_EQ(dialog.list.GetItemData(1), 42);
    EXPECT_EQ(dialog.list.GetLBText(1), u"second");
    EXPECT_EQ(dialog.list.GetItemData(2), CB_ERR);
    // The SetCurSel(0) in OnInitDialog must not count as a change, or this would be 2.
    EXPECT_EQ(dialog.selectionChanges, 1);

    PressKey(hwnd, VK_TAB);
    Settle(dialog);
    EXPECT_EQ(GetFocus(hwnd), go) << "Tab wraps to the first tab stop";
    EnableWindow(hwnd, false);
    PressButton(go);
    Settle(dialog);
    EXPECT_EQ(dialog.oks, 1) << "input to a disabled dialog is dropped";
    EnableWindow(hwnd, true);

    // Enter must now press Close, whose id is IDCANCEL, and not the default button, which would
    // leave the dialog open.
    SetFocus(close);
    PressKey(hwnd, VK_RETURN);
    // The result is final, and the window gone, once the thread has ended.
    thread.Join();
    EXPECT_EQ(thread.result, IDCANCEL) << "Enter on a push button presses it";
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(ModalDialog, SystemMenuItemsReachTheDialogAndCloseEnds) {
    ProbeDialog dialog;
    DialogThread thread(dialog);
    ASSERT_TRUE(WaitUntil([&] { return dialog.window.load() != nullptr; }));
    HWND hwnd = dialog.window;
    auto items = GetMenuItems(GetSystemMenu(hwnd, kFalse));
    ASSERT_FALSE(items.empty());
    // AppendMenuW adds at the end, so the new item is the last.
    EXPECT_EQ(items.back().text, u"&About...");
    EXPECT_FALSE(ChooseSystemMenuItem(hwnd, 0x20)) << "no such item";
    ASSERT_TRUE(ChooseSystemMenuItem(hwnd, 0x10));
    Settle(dialog);
    EXPECT_EQ(dialog.aboutChoices, 1);
    PressKey(hwnd, VK_ESCAPE);
    thread.Join();
    EXPECT_EQ(thread.result, IDCANCEL);
}

TEST(MessageBox, AnsweredByAPressOrByTheHost) {
    std::atomic<int> answer{0};
    std::thread asker([&] {
        answer = MessageBoxW(nullptr, u"Proceed?", u"Probe box", MB_YESNO | MB_ICONQUESTION);
    });
    std::vector<HWND> boxes;
    // The asker's thread is blocked inside MessageBoxW, so the test finds the box by its title.
    ASSERT_TRUE(WaitUntil([&] { return !(boxes = FindVisibleWindows(u"Probe box")).empty(); }));
    PressKey(boxes[0], VK_ESCAPE);  // a Yes/No box has no way out but its buttons
    // A fixed pause, because what is checked is that no answer comes; 0 is still the initial
    // value.
    Sleep(50);
    EXPECT_EQ(answer, 0);
    PressButton(GetDlgItem(boxes[0], IDNO));
    asker.join();
    EXPECT_EQ(answer, IDNO);

    std::u16string seen;
    // With an answer function set, the box can be asked on the test's own thread: nobody has to
    // press a button.
    SetMessageBoxAnswer([&](const MessageBoxRequest& request) {
        seen = request.text;
        return (request.type & MB_YESNO) ? IDYES : 0;
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Restart?", u"Probe box", MB_YESNO), IDYES);
    EXPECT_EQ(seen, u"Restart?");
    // The function refers to the local `seen`, so it must not stay set after the test.
    SetMessageBoxAnswer(nullptr);
}
