// Modal dialogs, their keys, combo boxes, the system menu and message boxes
// of the headless window layer.
#include "platform/window/modal_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/sync/sync.h"
#include "platform/window/common_controls.h"
#include "platform/window/dialog_font.h"
#include "platform/window/message_box.h"
#include "platform/window/system_icons.h"

namespace {

// Runs dialogs and message boxes on threads of their own and works them from the test thread, as a
// user would. DialogThread holds the modal loop of a ProbeDialog, whose handlers only count what
// reaches them. A test waits for the window to appear, presses keys or buttons, calls Settle so
// that the dialog's thread catches up, and then reads the counters. Ending the dialog lets the
// thread finish and leaves its result to compare. The last test measures text alone and needs no
// window.
constexpr DialogItemTemplate kItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 10, 50, 14, IDOK, u"BUTTON", u"Go"},
    {WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 10, 30, 50, 14, IDCANCEL, u"BUTTON", u"Close"},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 70, 10, 100, 80, 1000, u"COMBOBOX", u""},
};
// The closing 3 is the number of entries in kItems and has to change with the table. The combo box
// runs from y 10 to 90, past the dialog's height of 60, because a drop-down's height includes its
// opened list.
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

// Differs from the ids in kItems, so only the message posted by Settle can raise the marker count.
constexpr WORD kMarker = 999;

class ProbeDialog : public ModalDialog {
  public:
    // The counters are atomic because the handlers run on the dialog's thread while the test reads
    // them from another.
    std::atomic<int> oks{0};
    std::atomic<int> selectionChanges{0};
    std::atomic<int> aboutChoices{0};
    std::atomic<int> markers{0};
    std::atomic<HWND> window{nullptr};
    ComboBox list;

  protected:
    void DoDataExchange() override { list.Bind(hwnd_, 1000); }
    // The base call comes first, and only then is the list filled. The window handle is published
    // last, so a test that sees it non-null also finds both list entries and the added menu item
    // in place.
    BOOL OnInitDialog() override {
        ModalDialog::OnInitDialog();
        list.AddString(u"first");
        // AddString returns the new entry's index, here 1, and SetItemData ties the value 42 to
        // that entry.
        list.SetItemData(list.AddString(u"second"), 42);
        list.SetCurSel(0);
        HMENU menu = GetSystemMenu(hwnd_, kFalse);
        AppendMenuW(menu, MF_STRING, 0x10, u"&About...");
        window = hwnd_;
        return kTrue;
    }
    // Leaves out the base handler, so pressing the default button is counted but the dialog stays
    // open for the next steps.
    void OnOK() override { ++oks; }
    void OnCommand(WORD id, WORD code) override {
        if (id == 1000 && code == CBN_SELCHANGE) ++selectionChanges;
        if (id == kMarker) ++markers;
    }
    void OnSysCommand(UINT id, LPARAM lParam) override {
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
    // The thread works on the caller's dialog by reference, so the dialog must be declared before
    // this object and outlive it.
    explicit DialogThread(ProbeDialog& dialog)
        : thread_([&] { result = dialog.DoModalIndirect(kDialog); }) {}
    // A test that never calls Join ends here instead, and must have sent the key that closes its
    // dialog beforehand.
    ~DialogThread() {
        if (thread_.joinable()) thread_.join();
    }
    void Join() { thread_.join(); }
    // Declared before the thread so that it is initialised before the loop can store into it. The
    // value -2 stands until the dialog has ended, so read it after Join.
    std::atomic<int> result{-2};

  private:
    std::thread thread_;
};

// Polls up to 500 times with 10 ms between, about five seconds, then checks a last time. It
// returns as soon as the condition holds.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

// Waits until the dialog's thread has taken every message posted so far.
void Settle(ProbeDialog& dialog) {
    // Posted messages are taken in order, so once the marker count rises above this earlier value,
    // those posted before the marker have been handled too.
    int before = dialog.markers;
    PostMessageW(dialog.window, WM_COMMAND, MakeWParam(kMarker, 0), 0);
    WaitUntil([&] { return dialog.markers > before; });
}

}  // namespace

TEST(ModalDialog, DialogKeysActOnTheFocusAndEscapeCancels) {
    ProbeDialog dialog;
    DialogThread thread(dialog);
    // The handle is set while the dialog is still being initialised, so visibility is waited for
    // as well.
    ASSERT_TRUE(WaitUntil([&] { return dialog.window.load() && IsWindowVisible(dialog.window); }));
    HWND hwnd = dialog.window;
    HWND go = GetDlgItem(hwnd, IDOK), close = GetDlgItem(hwnd, IDCANCEL);
    EXPECT_EQ(GetFocus(hwnd), go) << "the first tab stop has the focus";

    SetFocus(GetDlgItem(hwnd, 1000));
    PressKey(hwnd, VK_RETURN);
    Settle(dialog);
    EXPECT_EQ(dialog.oks, 1) << "Enter elsewhere presses the default button";
    // The focus is still on the list after Enter, so Down moves its selection from entry 0 to
    // entry 1.
    PressKey(hwnd, VK_DOWN);
    Settle(dialog);
    EXPECT_EQ(dialog.list.GetCurSel(), 1);
    EXPECT_EQ(dialog.list.GetItemData(1), 42);
    EXPECT_EQ(dialog.list.GetLBText(1), u"second");
    EXPECT_EQ(dialog.list.GetItemData(2), CB_ERR);
    EXPECT_EQ(dialog.selectionChanges, 1);

    PressKey(hwnd, VK_TAB);
    Settle(dialog);
    EXPECT_EQ(GetFocus(hwnd), go) << "Tab wraps to the first tab stop";
    EnableWindow(hwnd, false);
    PressButton(go);
    // The marker is a posted command rather than input, so it still arrives. Without this wait, an
    // unchanged count could just mean that the press had not been handled yet.
    Settle(dialog);
    EXPECT_EQ(dialog.oks, 1) << "input to a disabled dialog is dropped";
    EnableWindow(hwnd, true);

    SetFocus(close);
    PressKey(hwnd, VK_RETURN);
    thread.Join();
    EXPECT_EQ(thread.result, IDCANCEL) << "Enter on a push button presses it";
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(ModalDialog, SystemMenuItemsReachTheDialogAndCloseEnds) {
    ProbeDialog dialog;
    DialogThread thread(dialog);
    ASSERT_TRUE(WaitUntil([&] { return dialog.window.load() != nullptr; }));
    HWND hwnd = dialog.window;
    // The dialog appends its own item after those already in the system menu, so it is the last
    // one listed.
    auto items = GetMenuItems(GetSystemMenu(hwnd, kFalse));
    ASSERT_FALSE(items.empty());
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
    // MessageBoxW does not return until the box is answered, so it needs a thread of its own while
    // the test looks for the window.
    std::thread asker([&] {
        answer = MessageBoxW(nullptr, u"Proceed?", u"Probe box", MB_YESNO | MB_ICONQUESTION);
    });
    std::vector<HWND> boxes;
    ASSERT_TRUE(WaitUntil([&] { return !(boxes = FindVisibleWindows(u"Probe box")).empty(); }));
    PressKey(boxes[0], VK_ESCAPE);  // a Yes/No box has no way out but its buttons
    // A message box has no marker to wait for, so a fixed pause gives a wrong answer time to show
    // up.
    Sleep(50);
    EXPECT_EQ(answer, 0);
    PressButton(GetDlgItem(boxes[0], IDNO));
    asker.join();
    EXPECT_EQ(answer, IDNO);

    std::u16string seen;
    SetMessageBoxAnswer([&](const MessageBoxRequest& request) {
        seen = request.text;
        return (request.type & MB_YESNO) ? IDYES : 0;
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Restart?", u"Probe box", MB_YESNO), IDYES);
    EXPECT_EQ(seen, u"Restart?");
    // The answer function refers to a local of this test, and later tests need real boxes again,
    // so it is removed before returning.
    SetMessageBoxAnswer(nullptr);
}

TEST(MessageBox, IsAsWideAsItsTextIsDrawnAndShowsItsIconOverItsOwner) {
    ProbeDialog owner;
    DialogThread thread(owner);
    ASSERT_TRUE(WaitUntil([&] { return owner.window.load() && IsWindowVisible(owner.window); }));
    // A box from another thread has the owner's window all the same.
    const std::u16string text = u"アンインストールが終了しました。\n今すぐに再起動しますか？";
    std::thread asker([&] { MessageBoxW(owner.window, text.c_str(), u"Wide box", MB_OK | 0x30); });
    std::vector<HWND> boxes;
    ASSERT_TRUE(WaitUntil([&] { return !(boxes = FindVisibleWindows(u"Wide box")).empty(); }));
    HWND box = boxes[0];
    HWND label = nullptr, icon = nullptr;
    for (HWND child : GetChildWindows(box)) {
        if (ControlKindOf(child) == ControlKind::Text) label = child;
        if (ControlKindOf(child) == ControlKind::Icon) icon = child;
    }
    ASSERT_TRUE(label && icon);
    RECT labelRect;
    GetWindowRect(label, &labelRect);
    TextExtent extent = MeasureDialogText(text, 9);
    EXPECT_GE(labelRect.right - labelRect.left, extent.width);
    EXPECT_GE(labelRect.bottom - labelRect.top, 2 * BaseUnitsForPointSize(9).y);
    EXPECT_GT(extent.width, MeasureDialogText(u"ｱﾝｲﾝｽﾄｰﾙｶﾞｼｭｳﾘｮｳｼﾏｼﾀ", 9).width)
        << "a full-width character is wider than a half-width one";
    ControlState state;
    ASSERT_TRUE(ControlStateOf(icon, &state));
    EXPECT_EQ(IconId(state.icon), IDI_EXCLAMATION) << "the warning icon";

    RECT ownerRect, boxRect;
    GetWindowRect(owner.window, &ownerRect);
    GetWindowRect(box, &boxRect);
    // Left plus right is twice the centre, so a difference of 2 allows the centres to be one pixel
    // apart. An owner from 100 to 300 and a box from 150 to 251 give 400 and 401, which passes.
    EXPECT_LE(std::abs((boxRect.left + boxRect.right) - (ownerRect.left + ownerRect.right)), 2);
    EXPECT_LE(std::abs((boxRect.top + boxRect.bottom) - (ownerRect.top + ownerRect.bottom)), 2);
    PressKey(box, VK_RETURN);
    asker.join();
    PressKey(owner.window, VK_ESCAPE);
}

TEST(DialogFont, MeasuresLinesWithoutMnemonicMarks) {
    TextExtent plain = MeasureDialogText(u"Print Speed :", 8);
    EXPECT_EQ(MeasureDialogText(u"&Print Speed :", 8).width, plain.width);
    EXPECT_EQ(plain.lines, 1);
    EXPECT_GT(MeasureDialogText(u"Print Speed :", 9).width, plain.width);
    TextExtent two = MeasureDialogText(u"a\nPrint Speed :\n", 8);
    // The line break at the end opens an empty third line, which counts as a line but adds no
    // width.
    EXPECT_EQ(two.lines, 3);
    EXPECT_EQ(two.width, plain.width) << "the widest line";
    // A doubled mark is drawn as one ampersand, so it takes up width where a single mark takes
    // none.
    EXPECT_GT(MeasureDialogText(u"R&&D", 8).width, MeasureDialogText(u"RD", 8).width);
    // At 96 pixels per inch, 8 points are 8 * 96 / 72 = 10.67, rounded to 11, and 9 points are
    // exactly 12.
    EXPECT_EQ(DialogFontPixels(8), 11);
    EXPECT_EQ(DialogFontPixels(9), 12);
}
