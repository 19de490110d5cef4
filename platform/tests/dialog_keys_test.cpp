// The dialog manager's keys: the tab order through a dialog and the page it
// holds, groups and their arrows, mnemonics, Enter, Space, the focus given
// from outside, and posted calls that follow the messages before them.
#include "platform/window/dialog_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/window/common_controls.h"
#include "platform/window/dialog_template.h"
#include "platform/window/keyboard.h"
#include "platform/window/ui_control.h"

namespace {

// Drives a real dialog with synthetic key requests and checks where the focus lands, what the
// controls hold and which window hears the command. A frame dialog holds a tab strip and buttons,
// and a child page dialog holds the fields; each reports its clicks to its own listener, so a test
// can tell which parent was told. A request is always followed by draining the message queue
// through the dialog manager, and only then is the result read. The last test needs no dialog: it
// checks the order of posted calls on a thread of its own.
constexpr int kLabel = 600, kEdit = 601, kSpinner = 602, kRadioA = 603, kRadioB = 604;
constexpr int kCheck = 605, kHidden = 606, kPageButton = 607;
constexpr int kTab = 700, kDisabled = 701;

// The order of the items matters. The label stands right before the edit field so that its letter
// leads there, and the spinner right after it because UDS_AUTOBUDDY takes the preceding control as
// buddy. WS_GROUP on the first radio button opens the group and WS_GROUP on the check box closes
// it, leaving exactly two buttons for the arrows. The hidden box keeps WS_TABSTOP, so only its
// missing WS_VISIBLE can make Tab pass it by.
constexpr DialogItemTemplate kPageItems[] = {
    {WS_VISIBLE, 5, 5, 40, 8, kLabel, u"STATIC", u"&Copies :"},
    {WS_VISIBLE | WS_TABSTOP | ES_NUMBER, 50, 5, 30, 12, kEdit, WC_EDIT, u"1"},
    {WS_VISIBLE | UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ARROWKEYS, 80, 5, 11, 12, kSpinner,
     UPDOWN_CLASS, u""},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 5, 20, 50, 10, kRadioA, u"BUTTON",
     u"&Portrait"},
    {WS_VISIBLE | BS_AUTORADIOBUTTON, 60, 20, 50, 10, kRadioB, u"BUTTON", u"&Landscape"},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 5, 35, 60, 10, kCheck, u"BUTTON",
     u"Print &finish"},
    {WS_TABSTOP | BS_AUTOCHECKBOX, 5, 50, 60, 10, kHidden, u"BUTTON", u"&Hidden"},
    {WS_VISIBLE | WS_TABSTOP, 70, 50, 50, 14, kPageButton, u"BUTTON", u"A&bout..."},
};
constexpr DialogTemplate kPageTemplate = {WS_CHILD | WS_VISIBLE,
                                          0,
                                          0,
                                          150,
                                          70,
                                          u"",
                                          u"Shell",
                                          8,
                                          kPageItems,
                                          static_cast<WORD>(std::size(kPageItems))};
// OK carries BS_DEFPUSHBUTTON, which makes it the button Enter falls back to. The disabled button
// is a tab stop with a mnemonic like the others, so a test that sees it skipped has seen the
// effect of WS_DISABLED alone.
constexpr DialogItemTemplate kItems[] = {
    {WS_VISIBLE | WS_TABSTOP, 5, 5, 150, 10, kTab, WC_TABCONTROL, u""},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 90, 50, 14, IDOK, u"BUTTON", u"OK"},
    {WS_VISIBLE | WS_TABSTOP, 70, 90, 50, 14, IDCANCEL, u"BUTTON", u"Cancel"},
    {WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 130, 90, 50, 14, kDisabled, u"BUTTON", u"&Apply"},
};
constexpr DialogTemplate kTemplate = {
    WS_POPUP | WS_CAPTION | WS_VISIBLE,  0, 0, 200, 110, u"Keys probe", u"Shell", 8, kItems,
    static_cast<WORD>(std::size(kItems))};

// Records the commands a window hears ("<id>").
class Listener : public WindowHandler {
  public:
    std::vector<int> commands;
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        // Other notifications, such as those an edit field sends when its text changes, also come
        // as WM_COMMAND; the high word keeps them out of the list.
        if (message == WM_COMMAND && HiWord(wParam) == BN_CLICKED) {
            commands.push_back(LoWord(wParam));
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

class DialogKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog_ = CreateDialogIndirectParamW(kTemplate, nullptr, &dialogHeard_, 0);
        ASSERT_NE(dialog_, nullptr);
        // The page is a child of the dialog, so destroying the dialog in TearDown takes the page
        // with it. The listeners are fixture members and outlive both windows.
        page_ = CreateDialogIndirectParamW(kPageTemplate, dialog_, &pageHeard_, 0);
        ASSERT_NE(page_, nullptr);
        // The page's controls follow the tab strip, as a sheet places them.
        SetWindowPos(page_, Item(kTab), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The second button is chosen, not the first, so that entering the group at its chosen
        // button differs from entering it at its first.
        SendMessageW(PageItem(kRadioB), BM_SETCHECK, BST_CHECKED, 0);
        Pump();
    }
    void TearDown() override { DestroyWindow(dialog_); }

    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    HWND PageItem(int id) const { return GetDlgItem(page_, id); }
    // What the modal loop does with each message it takes.
    void Pump() {
        MSG message;
        while (PeekMessageW(&message)) {
            // A message the dialog manager has used must not be dispatched as well, or the control
            // would get the same key a second time.
            if (!IsDialogMessageW(dialog_, message)) DispatchMessageW(message);
        }
    }
    void Press(const std::string& key) {
        // A failed assertion leaves only this helper, not the test that called it; the test then
        // goes on with the queue not pumped.
        ASSERT_TRUE(RunUiControlRequest("key " + key + " hwnd=" + Handle(dialog_)));
        Pump();
    }
    static std::string Handle(HWND hwnd) {
        return std::to_string(reinterpret_cast<std::uintptr_t>(hwnd));
    }
    int FocusId() const { return GetDlgCtrlID(GetFocus(dialog_)); }

    Listener dialogHeard_, pageHeard_;
    HWND dialog_ = nullptr;
    HWND page_ = nullptr;
};

}  // namespace

TEST_F(DialogKeysTest, TabGoesThroughThePageInPlaceAndSkipsWhatCannotTakeTheFocus) {
    SetFocus(Item(kTab));
    std::vector<int> order;
    // Seven presses make one full round: four stops on the page, two usable buttons, and the tab
    // strip where the walk began.
    for (int i = 0; i < 7; ++i) {
        Press("tab");
        order.push_back(FocusId());
    }
    // Into the radio group at its chosen button; hidden and disabled
    // controls are passed over; after the last stop the first comes again.
    EXPECT_EQ(order, (std::vector<int>{kEdit, kRadioB, kCheck, kPageButton, IDOK, IDCANCEL, kTab}));
    Press("shift+tab");
    EXPECT_EQ(FocusId(), IDCANCEL);
    Press("shift+tab");
    EXPECT_EQ(FocusId(), IDOK);
}

TEST_F(DialogKeysTest, ArrowsMoveWithinTheGroupAndFieldsKeepThemForTheirSpinner) {
    SetFocus(PageItem(kRadioB));
    Press("left");
    EXPECT_EQ(FocusId(), kRadioA);
    EXPECT_EQ(SendMessageW(PageItem(kRadioA), BM_GETCHECK, 0, 0), BST_CHECKED)
        << "an automatic radio button taken by the arrows is chosen";
    EXPECT_EQ(SendMessageW(PageItem(kRadioB), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // The group has two buttons, so a second step to the left runs off its start and comes round
    // to the last one.
    Press("left");
    EXPECT_EQ(FocusId(), kRadioB) << "the arrows wrap within the group";

    // The field starts at 1, the lower end of this range, so two steps up give 3 and one down
    // gives 2.
    SendMessageW(PageItem(kSpinner), UDM_SETRANGE32, 1, 450);
    SetFocus(PageItem(kEdit));
    Press("up");
    Press("up");
    EXPECT_EQ(GetWindowTextW(PageItem(kEdit)), u"3") << "Up in the buddy field steps its spinner";
    Press("down");
    EXPECT_EQ(GetWindowTextW(PageItem(kEdit)), u"2");
    EXPECT_EQ(FocusId(), kEdit);
}

TEST_F(DialogKeysTest, MnemonicsWorkTheirControls) {
    // The focus starts in the dialog, outside the page, so the first letter must be found across
    // the border between the two.
    SetFocus(Item(IDOK));
    Press("alt+c");
    EXPECT_EQ(FocusId(), kEdit) << "a label's letter gives the focus to the control after it";
    Press("alt+f");
    EXPECT_EQ(SendMessageW(PageItem(kCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
    Press("alt+p");
    EXPECT_EQ(FocusId(), kRadioA);
    EXPECT_EQ(SendMessageW(PageItem(kRadioA), BM_GETCHECK, 0, 0), BST_CHECKED);
    Press("alt+b");
    Press("alt+h");  // hidden
    Press("alt+a");  // disabled
    // The label's letter only moved the focus and so left no command. The hidden and disabled
    // controls would have added an entry here or in the dialog's list.
    EXPECT_EQ(pageHeard_.commands, (std::vector<int>{kCheck, kRadioA, kPageButton}));
    EXPECT_TRUE(dialogHeard_.commands.empty());
}

TEST_F(DialogKeysTest, EnterPressesTheFocusedButtonOrTheDefaultAndSpaceTheFocusedOne) {
    SetFocus(PageItem(kPageButton));
    Press("enter");
    EXPECT_EQ(pageHeard_.commands, std::vector<int>{kPageButton}) << "to the button's own parent";
    SetFocus(PageItem(kEdit));
    Press("enter");
    SetFocus(PageItem(kCheck));
    Press("enter");
    Press("space");
    EXPECT_EQ(dialogHeard_.commands, (std::vector<int>{IDOK, IDOK}));
    // Checked means toggled exactly once. Had Enter toggled the box too, Space would have cleared
    // it again.
    EXPECT_EQ(SendMessageW(PageItem(kCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
    Press("escape");
    EXPECT_EQ(dialogHeard_.commands.back(), IDCANCEL);
}

TEST_F(DialogKeysTest, TheFocusGivenFromOutsideReachesOnlyUsableControls) {
    SetFocus(Item(IDOK));
    std::string page = "hwnd=" + Handle(page_);
    EXPECT_TRUE(RunUiControlRequest("focus " + std::to_string(kEdit) + " " + page));
    Pump();
    EXPECT_EQ(FocusId(), kEdit);
    // The request itself succeeds although the focus stays put, so its result does not tell
    // whether the control took the focus.
    EXPECT_TRUE(
        RunUiControlRequest("focus " + std::to_string(kDisabled) + " hwnd=" + Handle(dialog_)));
    Pump();
    EXPECT_EQ(FocusId(), kEdit) << "a disabled button takes no focus";
    EXPECT_FALSE(RunUiControlRequest("key ctrl+nothing " + page));
    EXPECT_FALSE(RunUiControlRequest("key alt+ " + page));
}

TEST(PostCall, RunsAfterTheMessagesPostedBeforeItAndNeverWithoutItsThread) {
    // These are declared outside the thread because the window's handler and the posted calls
    // refer to them; they must outlive the thread.
    Listener heard;
    HWND window = nullptr;
    std::vector<std::string> seen;
    std::thread owner([&] {
        window = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0, &heard);
        PostMessageW(window, WM_COMMAND, MakeWParam(1, BN_CLICKED), 0);
        // The call notes how many commands were heard when it ran: 1 means after the first message
        // and before the second.
        PostCall(window, [&] { seen.push_back("call " + std::to_string(heard.commands.size())); });
        PostMessageW(window, WM_COMMAND, MakeWParam(2, BN_CLICKED), 0);
        MSG message;
        while (PeekMessageW(&message)) DispatchMessageW(message);
        // The loop has already emptied the queue and the thread ends next, so this call is queued
        // with nobody left to run it.
        PostCall(window, [&] { seen.push_back("never"); });
    });
    // Joining first makes it valid to read what the thread wrote without a lock.
    owner.join();
    EXPECT_EQ(seen, std::vector<std::string>{"call 1"});
    EXPECT_EQ(heard.commands, (std::vector<int>{1, 2}));
    EXPECT_FALSE(PostCall(window, [] {})) << "the window went with its thread";
}
