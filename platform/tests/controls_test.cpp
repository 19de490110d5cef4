// Common controls of the window layer: what a person does to them (through
// control requests and the User* actions) and what their parent hears.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/text/utf16.h"
#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "platform/window/dialog_template.h"
#include "platform/window/mouse.h"
#include "platform/window/ui_control.h"
#include "platform/window/ui_trace.h"
#include "platform/window/window_query.h"

namespace {

// The request strings in the tests spell these numbers out, such as "spin 1009" or "type 1004", so
// a changed constant needs its strings changed too.
constexpr int kEdit = 1004;
constexpr int kSpinner = 1009;
constexpr int kTrackbar = 1066;
constexpr int kCheck = 1083;
constexpr int kRadioA = 1001;
constexpr int kRadioB = 1002;
constexpr int kList = 1000;
constexpr int kGroup = 1036;
constexpr int kLabel = 1039;

// The order matters. UDS_AUTOBUDDY makes the spinner take the control just before it, the edit
// field, and the description test finds the spinner and the group box by their place in this list.
// Positions and sizes are dialog units, not pixels.
constexpr DialogItemTemplate kItems[] = {
    {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, 10, 10, 30, 12, kEdit, WC_EDIT, u"3"},
    {WS_VISIBLE | UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 40, 10, 11, 12,
     kSpinner, UPDOWN_CLASS, u""},
    {WS_VISIBLE | WS_TABSTOP, 10, 30, 100, 15, kTrackbar, TRACKBAR_CLASS, u""},
    {WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 50, 80, 10, kCheck, u"BUTTON", u"Accept"},
    {WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 10, 62, 60, 10, kRadioA, u"BUTTON", u"Portrait"},
    {WS_VISIBLE | BS_AUTORADIOBUTTON, 10, 74, 60, 10, kRadioB, u"BUTTON", u"Landscape"},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 120, 10, 80, 60, kList, u"COMBOBOX", u""},
    {WS_VISIBLE | BS_GROUPBOX, 110, 40, 100, 50, kGroup, u"BUTTON", u"Remain"},
    {WS_VISIBLE, 120, 80, 60, 8, kLabel, u"STATIC", u"label"},
};
// One test addresses the dialog by this title, and the pixel sums in the tests depend on the
// 8-point font.
constexpr DialogTemplate kDialog = {WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                    0,
                                    0,
                                    220,
                                    100,
                                    u"Controls probe",
                                    u"MS Shell Dlg",
                                    8,
                                    kItems,
                                    static_cast<WORD>(std::size(kItems))};

// One message to the parent. For WM_COMMAND and WM_NOTIFY, code is the notification code and value
// is 0; for the scroll messages, code is the scroll request and value the position sent with it.
struct Heard {
    UINT message;
    int id;
    int code;
    int value;
};

// The dialog's procedure: records what its controls tell it.
class Recorder : public WindowHandler {
  public:
    std::vector<Heard> heard;
    // The parent's answer to WM_NOTIFY; when empty the answer is 0, which lets a spinner step go
    // ahead.
    std::function<LRESULT(NMHDR*)> onNotify;

    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_COMMAND:
                heard.push_back({message, LoWord(wParam), HiWord(wParam), 0});
                return 0;
            case WM_HSCROLL:
            case WM_VSCROLL:
                // Scroll messages carry the control's window in lParam, so its id is looked up.
                // The position is a 16-bit half of wParam, and the cast to short restores its
                // sign: -40 arrives as 65496.
                heard.push_back({message, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)),
                                 LoWord(wParam), static_cast<short>(HiWord(wParam))});
                return 0;
            case WM_NOTIFY: {
                auto* header = reinterpret_cast<NMHDR*>(lParam);
                heard.push_back(
                    {message, static_cast<int>(header->idFrom), static_cast<int>(header->code), 0});
                return onNotify ? onNotify(header) : 0;
            }
            default:
                return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }
    int Count(UINT message, int id, int code) const {
        int n = 0;
        for (const Heard& h : heard) n += h.message == message && h.id == id && h.code == code;
        return n;
    }
};

// Dispatches until the queue is empty, so that posted messages reach the recorder before a test
// looks at it.
void Pump() {
    MSG message;
    while (PeekMessageW(&message)) DispatchMessageW(message);
}

class ControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog_ = CreateDialogIndirectParamW(kDialog, nullptr, &recorder_, 0);
        ASSERT_NE(dialog_, nullptr);
        Pump();
        // Drops what the controls said while the dialog was created; the tests count from zero and
        // read heard[0] as their own first message.
        recorder_.heard.clear();
    }
    void TearDown() override { DestroyWindow(dialog_); }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    // Names the dialog by its handle, as the last argument of a request line. The quoted window
    // title is the other form used below.
    std::string Designator() const {
        return "hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(dialog_));
    }
    // Returns whether the request found its control, which is separate from whether the control
    // changed: a hidden control's request is checked by its state instead.
    bool Request(const std::string& line) {
        bool matched = RunUiControlRequest(line);
        Pump();
        return matched;
    }

    // The dialog holds a pointer to this handler. TearDown destroys the window while the member
    // still exists.
    Recorder recorder_;
    HWND dialog_ = nullptr;
};

}  // namespace

TEST_F(ControlsTest, SpinnerWritesItsBuddyAndLetsTheParentChangeTheStep) {
    HWND spinner = Item(kSpinner);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spinner, UDM_GETBUDDY, 0, 0)), Item(kEdit));
    SendMessageW(spinner, UDM_SETRANGE32, 1, 450);
    SendMessageW(spinner, UDM_SETPOS32, 0, 3);
    // The template text is already 3, so the text alone cannot show that the position was written;
    // the single EN_CHANGE does.
    EXPECT_EQ(GetWindowTextW(Item(kEdit)), u"3");
    EXPECT_EQ(recorder_.Count(WM_COMMAND, kEdit, EN_CHANGE), 1) << "the buddy's change is told";

    // The parent starts the step from what was typed, as the pages do.
    recorder_.onNotify = [](NMHDR* header) -> LRESULT {
        // NMUPDOWN begins with the NMHDR, which makes this cast valid for the spinner's step
        // notification.
        auto* change = reinterpret_cast<NMUPDOWN*>(header);
        EXPECT_EQ(change->iPos, 3);
        // The step arrives as +1 from 3. Adding 20 - 3 = 17 makes it 18, and 3 + 18 gives the 21
        // expected below, as if the step had started from 20.
        change->iDelta += 20 - change->iPos;
        return 0;
    };
    ASSERT_TRUE(Request("spin 1009 1 " + Designator()));
    EXPECT_EQ(GetWindowTextW(Item(kEdit)), u"21");
    EXPECT_EQ(SendMessageW(spinner, UDM_GETPOS32, 0, 0), 21);

    // A non-zero answer stops the step; a step never leaves the range.
    recorder_.onNotify = [](NMHDR*) -> LRESULT { return 1; };
    // Without the refusal this step would give 20.
    Request("spin 1009 -1 " + Designator());
    EXPECT_EQ(GetWindowTextW(Item(kEdit)), u"21");
    recorder_.onNotify = nullptr;
    // 450 is the top of the range, so two steps up must leave the field as it is.
    SendMessageW(spinner, UDM_SETPOS32, 0, 450);
    Request("spin 1009 2 " + Designator());
    EXPECT_EQ(GetWindowTextW(Item(kEdit)), u"450");

    // A buddy holding no number reads as an error with the old position.
    SetWindowTextW(Item(kEdit), u"abc");
    // Starts as false, so the true checked below can only come from the call.
    BOOL error = kFalse;
    EXPECT_EQ(SendMessageW(spinner, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 450);
    EXPECT_TRUE(error);
}

TEST_F(ControlsTest, TypingHonoursDigitsOnlyAndTheLimit) {
    SendMessageW(Item(kEdit), EM_LIMITTEXT, 4, 0);
    // The letter is dropped, then 1, 2, 4 and 5 fill the limit of four and the 6 is refused.
    ASSERT_TRUE(Request("type 1004 \"12a456\" " + Designator()));
    EXPECT_EQ(GetWindowTextW(Item(kEdit)), u"1245");
    // The whole typed text counts as one change, not one for each character.
    EXPECT_EQ(recorder_.Count(WM_COMMAND, kEdit, EN_CHANGE), 1);
    // The range 0 to -1 selects everything, which EM_GETSEL must report as 0 to 4. Both results
    // start at 9 to show that they were written.
    SendMessageW(Item(kEdit), EM_SETSEL, 0, -1);
    DWORD start = 9, end = 9;
    SendMessageW(Item(kEdit), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 4u);
    bool translated = false;
    EXPECT_EQ(GetDlgItemInt(dialog_, kEdit, &translated, true), 1245);
    EXPECT_TRUE(translated);
}

TEST_F(ControlsTest, TrackbarMovesWithinItsRangeAndTellsTheParent) {
    HWND bar = Item(kTrackbar);
    SendMessageW(bar, TBM_SETRANGEMIN, 0, -200);
    SendMessageW(bar, TBM_SETRANGEMAX, 0, 200);
    // The tick frequency travels in wParam but the page size in lParam; the state read at the end
    // shows that each reached its own field.
    SendMessageW(bar, TBM_SETTICFREQ, 40, 0);
    SendMessageW(bar, TBM_SETPAGESIZE, 0, 40);
    // 350 lies beyond the maximum, so both the stored position and the one told to the parent must
    // be 200.
    ASSERT_TRUE(Request("slide 1066 350 " + Designator()));
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 200);
    // Must stop the test on failure, because the next line indexes the list.
    ASSERT_EQ(recorder_.Count(WM_HSCROLL, kTrackbar, TB_THUMBPOSITION), 1);
    EXPECT_EQ(recorder_.heard[0].value, 200);
    EXPECT_EQ(recorder_.Count(WM_HSCROLL, kTrackbar, TB_ENDTRACK), 1);
    // A negative position inside the range must come back with its sign.
    Request("slide 1066 -40 " + Designator());
    EXPECT_EQ(static_cast<int>(SendMessageW(bar, TBM_GETPOS, 0, 0)), -40);
    ControlState state;
    ASSERT_TRUE(ControlStateOf(bar, &state));
    EXPECT_EQ(state.tickFrequency, 40);
    EXPECT_EQ(state.pageSize, 40);
}

TEST_F(ControlsTest, ChecksRadiosAndListsFollowThePerson) {
    ASSERT_TRUE(Request("check 1083 1 " + Designator()));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheck), static_cast<UINT>(BST_CHECKED));
    // Asks for the state the box already has. The count stays at 1, so a request sets a state and
    // does not toggle it.
    Request("check 1083 1 " + Designator());
    EXPECT_EQ(recorder_.Count(WM_COMMAND, kCheck, BN_CLICKED), 1) << "already checked: no click";

    // Radio A is checked first so that choosing B has something to clear.
    CheckRadioButton(dialog_, kRadioA, kRadioB, kRadioA);
    Request("check 1002 1 " + Designator());
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioA), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioB), static_cast<UINT>(BST_CHECKED));

    ComboBox list;
    list.Bind(dialog_, kList);
    list.AddString(u"L");
    list.AddString(u"2L");
    // The entry is chosen by its text. "L" has index 0 and "2L" index 1.
    ASSERT_TRUE(Request("choose 1000 \"2L\" " + Designator()));
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_EQ(recorder_.Count(WM_COMMAND, kList, CBN_SELCHANGE), 1);
}

TEST_F(ControlsTest, HiddenAndDisabledControlsKeepTheirStateButIgnoreThePerson) {
    ShowWindow(Item(kCheck), SW_HIDE);
    // The program may still change a hidden box; the request after it, which asks for unchecked,
    // must have no effect.
    CheckDlgButton(dialog_, kCheck, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheck), static_cast<UINT>(BST_CHECKED));
    Request("check 1083 0 " + Designator());
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheck), static_cast<UINT>(BST_CHECKED));

    EnableWindow(Item(kEdit), false);
    // Setting the text from the program works on a disabled field and sends the one EN_CHANGE
    // counted below; the typed 8 adds neither text nor a message.
    SetWindowTextW(Item(kEdit), u"7");
    Request("type 1004 \"8\" " + Designator());
    EXPECT_EQ(GetWindowTextW(Item(kEdit)), u"7");
    EXPECT_EQ(recorder_.Count(WM_COMMAND, kEdit, EN_CHANGE), 1) << "only the program's change";
}

TEST_F(ControlsTest, RequestsAreTracedMatchedOrNot) {
    std::vector<std::string> lines;
    // The lambda writes into lines, which is declared first and so outlives the listener. Each
    // event is copied into a string, as a string_view does not own its text.
    UiChangeListenerScope listening([&](HWND, std::string_view event) {
        if (event.starts_with("control")) lines.emplace_back(event);
    });
    // The five requests cover a missing closing quote, a control of the wrong kind, an unknown
    // title, an unknown verb and a good request by title. The first and fourth cannot be read and
    // are malformed; the second and third can be read but find no target and are unmatched.
    EXPECT_FALSE(Request("type 1004 \"open " + Designator())) << "an open text";
    EXPECT_FALSE(Request("slide 1004 3 " + Designator())) << "an edit is no trackbar";
    EXPECT_FALSE(Request("press 1 \"No such window\""));
    EXPECT_FALSE(Request("wave 1 " + Designator()));
    EXPECT_TRUE(Request("type 1004 \"5\" \"Controls probe\""));
    // Five lines for five requests: failed ones are traced as well, and the indexing below needs
    // them all.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("control malformed")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("control unmatched")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("control unmatched")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("control malformed")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("control type 1004")) << lines[4];
}

TEST_F(ControlsTest, EveryControlHasAPixelRectangleAndADescription) {
    // 8-point font: 6 x 13 base units, so x * 6 / 4 and y * 13 / 8.
    RECT dialogRect, editRect;
    GetWindowRect(dialog_, &dialogRect);
    GetWindowRect(Item(kEdit), &editRect);
    // Integer division drops fractions: the left offset is 3 + 15 = 18, the top 3 + 19 + 16 = 38
    // and the height 19.
    EXPECT_EQ(editRect.left - dialogRect.left, 3 + 10 * 6 / 4);
    EXPECT_EQ(editRect.top - dialogRect.top, 3 + 19 + 10 * 13 / 8);
    EXPECT_EQ(editRect.bottom - editRect.top, 12 * 13 / 8);
    // The spinner (UDS_ALIGNRIGHT) takes the right end of its field.
    RECT spinnerRect;
    GetWindowRect(Item(kSpinner), &spinnerRect);
    // The spinner is 66 / 4 = 16 pixels wide and is cut out of the field's 45, which leaves 29 for
    // the edit. The spinner's own x of 40 in the template no longer counts, since it now starts
    // where the edit ends.
    EXPECT_EQ(spinnerRect.right - spinnerRect.left, 11 * 6 / 4);
    EXPECT_EQ(editRect.right - editRect.left, 30 * 6 / 4 - 11 * 6 / 4);
    EXPECT_EQ(spinnerRect.left, editRect.right);
    EXPECT_EQ(spinnerRect.right, editRect.left + 30 * 6 / 4);
    EXPECT_EQ(spinnerRect.top, editRect.top);
    EXPECT_EQ(spinnerRect.bottom, editRect.bottom);

    SendMessageW(Item(kSpinner), UDM_SETRANGE32, 1, 450);
    auto tree = DescribeWindowTree(dialog_);
    // The dialog comes first and its nine controls follow in template order, which puts the
    // spinner at index 2 and the group box at 8.
    ASSERT_EQ(tree.size(), std::size(kItems) + 1);
    EXPECT_EQ(tree[0].text, u"Controls probe");
    const WindowDescription& spinner = tree[2];
    EXPECT_EQ(spinner.kind, ControlKind::UpDown);
    EXPECT_EQ(spinner.controlId, kSpinner);
    EXPECT_EQ(spinner.control.rangeMax, 450);
    EXPECT_EQ(spinner.control.buddy, Item(kEdit));
    EXPECT_EQ(tree[8].kind, ControlKind::GroupBox);
}

TEST_F(ControlsTest, MouseGoesThroughStaticsAndFollowsTheCapture) {
    struct Probe : WindowHandler {
        std::vector<std::pair<UINT, POINT>> seen;
        LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
            // Move, button down and button up have consecutive message numbers, so this range
            // takes exactly those three.
            if (message >= WM_MOUSEMOVE && message <= WM_LBUTTONUP) {
                seen.push_back({message, {GetXLParam(lParam), GetYLParam(lParam)}});
                // Capture starts with the press; without it the release over the edit field would
                // go to the edit.
                if (message == WM_LBUTTONDOWN) SetCapture(hwnd);
                if (message == WM_LBUTTONUP) ReleaseCapture();
                return 0;
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    } probe;
    SetWindowHandler(dialog_, &probe);
    // Over the static label (120, 80 dialog units): the dialog gets it.
    POINT onLabel{120 * 6 / 4 + 2, 80 * 13 / 8 + 2};
    // Two pixels inside each control: the label point is (182, 132) and the edit point (17, 18).
    POINT onEdit{10 * 6 / 4 + 2, 10 * 13 / 8 + 2};
    ASSERT_TRUE(Request("drag " + std::to_string(onLabel.x) + " " + std::to_string(onLabel.y) +
                        " " + std::to_string(onEdit.x) + " " + std::to_string(onEdit.y) + " " +
                        Designator()));
    // Puts the recorder back before the next assertion can leave the test, since probe is local
    // and TearDown still uses the dialog.
    SetWindowHandler(dialog_, &recorder_);
    // At least a press, one move and a release; the number of moves in between is left open.
    ASSERT_GE(probe.seen.size(), 3u);
    EXPECT_EQ(probe.seen.front().first, WM_LBUTTONDOWN);
    EXPECT_EQ(probe.seen.front().second.x, onLabel.x);
    // Captured: the release over the edit field still reaches the dialog.
    EXPECT_EQ(probe.seen.back().first, WM_LBUTTONUP);
    EXPECT_EQ(probe.seen.back().second.x, onEdit.x);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlsTest, RequestsWithExtremeValuesEndClampedAndAtOnce) {
    HWND spinner = Item(kSpinner);
    SendMessageW(spinner, UDM_SETRANGE32, 1, 450);
    SendMessageW(spinner, UDM_SETPOS32, 0, 3);
    // The request must end at the limit of the range without working through two billion steps.
    ASSERT_TRUE(Request("spin 1009 2000000000 " + Designator()));
    EXPECT_EQ(GetWindowTextW(Item(kEdit)), u"450");
    // This is the lowest 32-bit integer, whose positive counterpart does not fit an int, so a
    // plain negation of the count would overflow.
    ASSERT_TRUE(Request("spin 1009 -2147483648 " + Designator()));
    EXPECT_EQ(GetWindowTextW(Item(kEdit)), u"1");
    // From 3 up to 450 takes 447 steps and back down to 1 takes 449, 896 in all, which is within
    // the bound of 900.
    EXPECT_LE(recorder_.Count(WM_NOTIFY, kSpinner, static_cast<int>(UDN_DELTAPOS)), 2 * 450)
        << "no more clicks than the range has positions";

    struct Counter : WindowHandler {
        // Only the number of moves is kept, while each press and release is kept with its point.
        int moves = 0;
        std::vector<POINT> presses;
        LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_MOUSEMOVE) ++moves;
            if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)
                presses.push_back({GetXLParam(lParam), GetYLParam(lParam)});
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    } counter;
    SetWindowHandler(dialog_, &counter);
    // A drag between the ends of the coordinates stays on the screen, so
    // its way has a few hundred steps at most.
    ASSERT_TRUE(Request("drag -2147483648 -2147483648 2147483647 2147483647 " + Designator()));
    ASSERT_TRUE(Request("click 2147483647 -2147483648 " + Designator()));
    SetWindowHandler(dialog_, &recorder_);
    // One move for about every four pixels of screen width: a screen 1024 wide allows 257.
    EXPECT_LE(counter.moves, GetSystemMetrics(SM_CXSCREEN) / 4 + 1);
    // Press and release of the drag, then press and release of the click, in that order.
    ASSERT_EQ(counter.presses.size(), 4u);
    RECT client;
    GetWindowRect(dialog_, &client);
    // The points arrive in client coordinates. Converting the client's corner gives its place on
    // the screen, so screen x 0 is -origin.x, and the last screen row is the height less 1 less
    // origin.y.
    POINT origin{0, 0};
    ClientToScreen(dialog_, &origin);
    EXPECT_EQ(counter.presses[0].x, -origin.x) << "the screen's left edge";
    EXPECT_EQ(counter.presses[1].y, GetSystemMetrics(SM_CYSCREEN) - 1 - origin.y);

    // Adding the control's offset to the largest LONG would wrap to a negative number; the
    // conversion must stop at the limit. The opposite conversion below is tried with the smallest
    // LONG.
    POINT far{std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::max()};
    ClientToScreen(Item(kEdit), &far);
    EXPECT_EQ(far.x, std::numeric_limits<LONG>::max()) << "held, not wrapped";
    POINT before{std::numeric_limits<LONG>::min(), 0};
    ScreenToClient(Item(kEdit), &before);
    EXPECT_EQ(before.x, std::numeric_limits<LONG>::min());
}
