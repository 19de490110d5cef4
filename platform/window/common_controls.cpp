/*
 * Runs the dialog controls (buttons, statics, edits, up-downs, trackbars, tabs) as message
 * procedures over one table of per-window state. Attaching a control puts its state into the table
 * and WM_NCDESTROY takes it out; in between, the procedures read copies and write through short
 * locked updates. A person's input is posted to the control as a WM_USER_ message and handled in
 * its own procedure, which refuses it while the control is hidden or disabled; setters such as
 * UDM_SETPOS skip that test. The parent hears of accepted input through WM_COMMAND, WM_NOTIFY or
 * scroll messages, sent with the lock free because its answer may come straight back here.
 */
#include "platform/window/common_controls.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "platform/text/utf16.h"
#include "platform/window/combo_box.h"
#include "platform/window/gdi.h"
#include "platform/window/keyboard.h"
#include "platform/window/ui_trace.h"

namespace {

// The most clicks one request gives a spinner.
constexpr std::int64_t kLargestSpin = 10000;

// Guards both maps below. It is not recursive, so code that holds it must not call StateOf or
// WithState, nor send a message.
std::mutex controlsLock;
// An entry lives from AttachCommonControl to WM_NCDESTROY. Combo boxes have none here.
std::map<HWND, ControlState> controls;
// Texts typed by a person, waiting for the edit's thread.
std::map<HWND, std::u16string> typedTexts;

// Takes intptr_t so that handles and message results fit as well as plain ints.
std::string Number(std::intptr_t value) {
    return std::to_string(value);
}

// The early return saves only the lookup and joining done here; callers have already built `event`
// by then.
void Trace(HWND hwnd, const std::string& event) {
    if (!UiTraceEnabled()) return;
    UiTrace("hwnd=" + Number(reinterpret_cast<std::intptr_t>(hwnd)) +
            " id=" + Number(GetDlgCtrlID(hwnd)) + " " + event);
}

// Runs `change` on the control's state under the lock; false when the
// window has none.
template <typename Change>
bool WithState(HWND hwnd, Change change) {
    // `change` runs with the lock held, so it may touch only the state it is given. Tracing and
    // notifying come after this returns.
    std::lock_guard guard(controlsLock);
    auto it = controls.find(hwnd);
    if (it == controls.end()) return false;
    change(it->second);
    return true;
}

// Gives a copy, which goes stale as soon as a message is sent or another thread writes. A window
// without an entry yields a default ControlState, so callers need no failure path.
ControlState StateOf(HWND hwnd) {
    ControlState state;
    ControlStateOf(hwnd, &state);
    return state;
}

// The gate for a person's input. A refusal is traced, so input that had no effect can still be
// found in the trace.
bool IsUsable(HWND hwnd) {
    if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) return true;
    Trace(hwnd, "input ignored");
    return false;
}

// Sends and waits: the parent has finished with the notification on return and may have changed
// the control meanwhile, so state read earlier should be read again.
void Notify(HWND control, WORD code) {
    SendMessageW(GetParent(control), WM_COMMAND,
                 MakeWParam(static_cast<WORD>(GetDlgCtrlID(control)), code),
                 reinterpret_cast<LPARAM>(control));
}

// A notification through WM_NOTIFY; the parent's answer is its result or,
// for a dialog, what it left in DWLP_MSGRESULT.
LRESULT NotifyParent(HWND control, NMHDR& header) {
    HWND parent = GetParent(control);
    header.hwndFrom = control;
    header.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID(control));
    // Cleared first, because an answer left from an earlier notification would otherwise count as
    // the answer to this one.
    SetWindowLongPtrW(parent, DWLP_MSGRESULT, 0);
    LRESULT result =
        SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    // A nonzero direct result wins; the dialog's slot counts only when the result is 0.
    return result ? result : GetWindowLongPtrW(parent, DWLP_MSGRESULT);
}

// Accepts leading spaces and a plus sign, which std::from_chars would reject, and then wants a
// number up to the last character: " +12" gives 12, while "12a", "12 " and "" fail. `value` may be
// written even on failure ("12a" leaves 12 in it), so callers must go by the result.
bool ParseInt(const std::u16string& text, int& value) {
    std::string narrow = Utf16ToUtf8(text);
    const char* begin = narrow.data();
    const char* end = begin + narrow.size();
    while (begin < end && *begin == ' ') ++begin;
    if (begin < end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end;
}

// The kind is one number within the masked bits, not a set of flags, so it is compared as a whole.
bool IsButtonKind(HWND hwnd, DWORD kind) {
    return GetClassNameW(hwnd) == u"BUTTON" && (GetWindowStyle(hwnd) & kButtonKindMask) == kind;
}

// Covers both radio kinds, although only the automatic one changes its own check when pressed.
bool IsRadio(HWND hwnd) {
    return IsButtonKind(hwnd, BS_RADIOBUTTON) || IsButtonKind(hwnd, BS_AUTORADIOBUTTON);
}

// Traces real changes only. The old value is compared and replaced under one lock; the trace
// follows once the lock is free.
void SetCheck(HWND hwnd, int check) {
    bool changed = false;
    WithState(hwnd, [&](ControlState& s) {
        changed = s.check != check;
        s.check = check;
    });
    if (changed) Trace(hwnd, "check " + Number(check));
}

// Unchecks the other automatic radio buttons of the group around `radio`
// (a group runs from a control with WS_GROUP to the next one).
void UncheckGroup(HWND radio) {
    // The group is found by sibling order. With siblings A (WS_GROUP), B, C and D (WS_GROUP) and
    // `radio` = C, the walk goes back to A, then forward over A, B and C, and stops at D. Without
    // a WS_GROUP before it, the group begins at the first sibling.
    auto siblings = GetChildWindows(GetParent(radio));
    auto at = std::find(siblings.begin(), siblings.end(), radio);
    if (at == siblings.end()) return;
    auto first = at;
    while (first != siblings.begin() && !(GetWindowStyle(*first) & WS_GROUP)) --first;
    for (auto it = first; it != siblings.end(); ++it) {
        // The group's first control normally carries WS_GROUP itself, so without the `first` test
        // the loop would end at once.
        if (it != first && (GetWindowStyle(*it) & WS_GROUP)) break;
        if (*it != radio && IsButtonKind(*it, BS_AUTORADIOBUTTON)) SetCheck(*it, BST_UNCHECKED);
    }
}

// BM_SETCHECK stores just the value it is given, whereas a press lets the automatic kinds work out
// their new check and then reaches the default procedure.
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case BM_GETCHECK:
            return StateOf(hwnd).check;
        case BM_SETCHECK:
            SetCheck(hwnd, static_cast<int>(wParam));
            return 0;
        case BM_CLICK:
            PressButton(hwnd);
            return 0;
        case WM_KEYDOWN:
            // Space is a button's own key: it presses the button with the focus.
            if (wParam != VK_SPACE) return 0;
            // Calls itself instead of posting, so the press is complete when the key message
            // returns.
            return ButtonProc(hwnd, WM_BUTTON_PRESS, 0, 0);
        case WM_USER_CHECK:
        case WM_BUTTON_PRESS: {
            if (IsButtonKind(hwnd, BS_GROUPBOX)) return 0;
            // WM_USER_CHECK names the wanted state but is carried out as a press, which toggles. A
            // box already checked and asked to be checked must stop here, or it would end up
            // unchecked. A radio button goes on, because pressing it again does not toggle it.
            if (message == WM_USER_CHECK && StateOf(hwnd).check == static_cast<int>(wParam) &&
                !IsRadio(hwnd)) {
                return 0;
            }
            // The press is still handed on for a hidden or disabled button, but its check stays as
            // it was.
            if (!IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd))
                return DefWindowProcW(hwnd, WM_BUTTON_PRESS, 0, 0);
            if (IsButtonKind(hwnd, BS_AUTOCHECKBOX)) {
                SetCheck(hwnd, StateOf(hwnd).check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
            } else if (IsButtonKind(hwnd, BS_AUTORADIOBUTTON)) {
                // The button checks itself before the others are cleared, and both are done before
                // the press is handed on, so whoever reacts to the press reads the group's final
                // state.
                SetCheck(hwnd, BST_CHECKED);
                UncheckGroup(hwnd);
            }
            // A WM_USER_CHECK is also handed on as WM_BUTTON_PRESS, so both ways in end as the
            // same message.
            return DefWindowProcW(hwnd, WM_BUTTON_PRESS, 0, 0);
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Keeps just the icon's handle and destroys none: the previous one goes back to the sender. The
// handle must stay valid while it is set, since later paints draw from it.
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case STM_SETICON: {
            HICON previous = nullptr;
            auto icon = reinterpret_cast<HICON>(wParam);
            // Reading and replacing under one lock ensures that the handle returned is exactly the
            // one that was replaced.
            WithState(hwnd, [&](ControlState& s) {
                previous = s.icon;
                s.icon = icon;
            });
            Trace(hwnd, "icon=" + Number(IconId(icon)));
            // The icon goes into the static's own bitmap, so whatever shows
            // the window's picture shows the icon.
            if (icon) {
                HDC hdc = GetDC(hwnd);
                DrawIcon(hdc, 0, 0, icon);
                ReleaseDC(hwnd, hdc);
            }
            return reinterpret_cast<LRESULT>(previous);
        }
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(StateOf(hwnd).icon);
        case WM_PAINT: {
            HICON icon = StateOf(hwnd).icon;
            // Without an icon the static paints by default, which covers the text kinds too.
            if (!icon) return DefWindowProcW(hwnd, message, wParam, lParam);
            PAINTSTRUCT paint;
            HDC hdc = BeginPaint(hwnd, &paint);
            DrawIcon(hdc, 0, 0, icon);
            EndPaint(hwnd, &paint);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Filters first and cuts second, so refused characters do not use up the limit. With ES_NUMBER and
// a limit of 2, "1a23" becomes "123" and then "12", with one beep for each step. Text set through
// WM_SETTEXT does not pass here and is not limited.
std::u16string AcceptTyped(HWND edit, const std::u16string& typed) {
    std::u16string text;
    bool digitsOnly = GetWindowStyle(edit) & ES_NUMBER;
    bool refused = false;
    for (char16_t c : typed) {
        if (digitsOnly && (c < u'0' || c > u'9')) {
            refused = true;
        } else {
            text += c;
        }
    }
    if (refused) MessageBeep(MB_BEEP_DEFAULT);
    // A negative limit counts as 0; converted directly to size_t it would become a huge number and
    // limit nothing.
    auto limit = static_cast<std::size_t>(std::max(0, StateOf(edit).textLimit));
    if (text.size() > limit) {
        text.resize(limit);
        MessageBeep(MB_BEEP_DEFAULT);
    }
    return text;
}

// Replaces the whole text and puts an empty selection at its end. Both are stored before EN_CHANGE
// goes out, so the parent reads the new text. The notification is sent even when the text is the
// same, so a parent that answers it with WM_SETTEXT each time would never finish.
void ReplaceEditText(HWND hwnd, const std::u16string& text) {
    StoreWindowText(hwnd, text.c_str());
    int end = static_cast<int>(text.size());
    WithState(hwnd, [&](ControlState& s) { s.selectionStart = s.selectionEnd = end; });
    Notify(hwnd, EN_CHANGE);
}

// Declared ahead because the arrow keys of an edit drive the spinner code further down.
void Step(HWND updown, int steps);

// The spinner that takes the arrow keys of `edit` (UDS_ARROWKEYS), if any.
HWND ArrowKeysSpinner(HWND edit) {
    // Only the spinner knows of the pairing, so it is searched for from the edit's side. If
    // several spinners fit, the first in sibling order wins.
    for (HWND sibling : GetChildWindows(GetParent(edit))) {
        if (ControlKindOf(sibling) != ControlKind::UpDown) continue;
        if (!(GetWindowStyle(sibling) & UDS_ARROWKEYS)) continue;
        if (StateOf(sibling).buddy == edit) return sibling;
    }
    return nullptr;
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
            if (wParam == VK_UP || wParam == VK_DOWN) {
                HWND spinner = ArrowKeysSpinner(hwnd);
                // The key went to the edit, but the spinner must be usable as well; a disabled
                // spinner leaves the number alone.
                if (spinner && IsUsable(spinner)) Step(spinner, wParam == VK_UP ? 1 : -1);
            }
            return 0;
        case WM_SETTEXT: {
            // A null pointer clears the text.
            auto text = lParam ? std::u16string(reinterpret_cast<const WCHAR*>(lParam)) : u"";
            ReplaceEditText(hwnd, text);
            return 1;
        }
        case EM_LIMITTEXT: {
            // 0 restores the default limit. Text already in the field is not shortened.
            int limit = wParam == 0 ? kDefaultEditLimit : static_cast<int>(wParam);
            WithState(hwnd, [&](ControlState& s) { s.textLimit = limit; });
            Trace(hwnd, "limit " + Number(limit));
            return 0;
        }
        case EM_GETLIMITTEXT:
            return StateOf(hwnd).textLimit;
        case EM_SETSEL: {
            int length = static_cast<int>(GetWindowTextW(hwnd).size());
            // Goes through the signed type so that -1 in the unsigned wParam arrives as -1.
            auto start = static_cast<int>(static_cast<std::intptr_t>(wParam));
            auto end = static_cast<int>(lParam);
            // -1 as the start removes the selection; -1 as the end means the end.
            if (start < 0) start = end = length;
            // With a length of 5, (0, -1) selects 0 to 5, (-1, 3) puts an empty selection at 5,
            // and (4, 2) is stored as 2 to 4, so the stored start never exceeds the end.
            if (end < 0 || end > length) end = length;
            start = std::clamp(start, 0, length);
            WithState(hwnd, [&](ControlState& s) {
                s.selectionStart = std::min(start, end);
                s.selectionEnd = std::max(start, end);
            });
            Trace(hwnd, "sel " + Number(std::min(start, end)) + " " + Number(std::max(start, end)));
            return 0;
        }
        case EM_GETSEL: {
            ControlState s = StateOf(hwnd);
            // Either pointer may be null when the sender wants only one end or just the packed
            // result.
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(s.selectionStart);
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(s.selectionEnd);
            return static_cast<LRESULT>(MakeLParam(s.selectionStart, s.selectionEnd));
        }
        case WM_USER_TYPE: {
            std::u16string typed;
            {
                // The text is moved out and the lock released before anything else, since the
                // steps below lock again and send messages.
                std::lock_guard guard(controlsLock);
                auto it = typedTexts.find(hwnd);
                // Two texts typed before the first message is handled share one slot: the first
                // message takes the newer text, and the second finds nothing and ends here.
                if (it == typedTexts.end()) return 0;
                typed = std::move(it->second);
                typedTexts.erase(it);
            }
            // Tested after the text was taken out, so refused input is dropped and does not turn
            // up later.
            if (!IsUsable(hwnd)) return 0;
            // Traces what was typed, before digits are filtered and the limit is applied.
            Trace(hwnd, "type " + UiTraceQuote(typed));
            ReplaceEditText(hwnd, AcceptTyped(hwnd, typed));
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// `low` may be greater than `high`, which makes a reversed range. The position is left alone, even
// outside the new range; SetPosition clamps it the next time it runs.
void SetRange(HWND hwnd, int low, int high) {
    WithState(hwnd, [&](ControlState& s) {
        s.rangeMin = low;
        s.rangeMax = high;
    });
    Trace(hwnd, "range " + Number(low) + " " + Number(high));
}

// std::clamp needs its lower bound first, and a range may be reversed. For 100 to 0, the value 120
// gives 100 and -5 gives 0.
int ClampToRange(const ControlState& s, int value) {
    return std::clamp(value, std::min(s.rangeMin, s.rangeMax), std::max(s.rangeMin, s.rangeMax));
}

// Stores the position (clamped to the range) and traces it.
int SetPosition(HWND hwnd, int value) {
    // Callers go on with the returned value, since clamping may have changed theirs.
    int position = value;
    WithState(hwnd, [&](ControlState& s) { position = s.position = ClampToRange(s, value); });
    Trace(hwnd, "pos " + Number(position));
    return position;
}

// Takes the position from the caller, already clamped, and does nothing unless the up-down has
// both a buddy and UDS_SETBUDDYINT.
void WriteBuddy(HWND updown, int position) {
    HWND buddy = StateOf(updown).buddy;
    if (buddy && (GetWindowStyle(updown) & UDS_SETBUDDYINT)) {
        std::u16string text = Utf8ToUtf16(std::to_string(position));
        SetWindowTextW(buddy, text.c_str());
    }
}

// The position, read back from a number-holding buddy first.
int ReadUpDownPosition(HWND updown, bool* error) {
    // With a range of 0 to 10, a buddy holding "7" gives 7, "12" gives 10 with the error set, and
    // "abc" gives the stored position with the error set. A number read is also stored, but the
    // buddy's text is not corrected here.
    ControlState s = StateOf(updown);
    if (error) *error = false;
    if (!s.buddy || !(GetWindowStyle(updown) & UDS_SETBUDDYINT)) return s.position;
    int value = 0;
    if (!ParseInt(GetWindowTextW(s.buddy), value)) {
        if (error) *error = true;
        return s.position;
    }
    int clamped = ClampToRange(s, value);
    if (clamped != value && error) *error = true;
    WithState(updown, [&](ControlState& state) { state.position = clamped; });
    return clamped;
}

// UDS_ALIGNRIGHT: the spinner takes its place at the right end of its
// buddy, as high as the buddy, which gives up that much of its width.
void AlignToBuddy(HWND updown) {
    HWND buddy = StateOf(updown).buddy;
    // The buddy may be null or already destroyed, and IsWindow catches both.
    if (!IsWindow(buddy) || !(GetWindowStyle(updown) & UDS_ALIGNRIGHT)) return;
    RECT field, spinner;
    GetWindowRect(buddy, &field);
    GetWindowRect(updown, &spinner);
    // Window rectangles are in screen coordinates, while MoveWindow places a child in its parent's
    // client coordinates.
    POINT at{field.left, field.top};
    ScreenToClient(GetParent(buddy), &at);
    int width = spinner.right - spinner.left;
    // A buddy 100 wide with a spinner 16 wide shrinks to 84, and the spinner starts at its left
    // edge plus 84. A buddy narrower than the spinner ends at width 0, not below.
    int fieldWidth = std::max<int>(0, field.right - field.left - width);
    int height = field.bottom - field.top;
    MoveWindow(buddy, at.x, at.y, fieldWidth, height, false);
    MoveWindow(updown, at.x + fieldWidth, at.y, width, height, false);
}

void Step(HWND updown, int steps) {
    // The number in a buddy field counts, as typed there.
    ReadUpDownPosition(updown, nullptr);
    ControlState s = StateOf(updown);
    // Up moves towards rangeMax, whichever end is larger: in a range of 100 to 0, one step up from
    // 50 gives 49.
    int direction = s.rangeMin <= s.rangeMax ? 1 : -1;
    // Clicks beyond the positions the range holds change nothing but time.
    std::int64_t span = std::abs(static_cast<std::int64_t>(s.rangeMax) - s.rangeMin);
    // In a range of 0 to 5, 50 steps become 5 clicks. A range of a single value still gets one
    // click, so the parent is asked. The sums are 64-bit because the distance between two ints, or
    // the size of the lowest int, may not fit an int.
    std::int64_t clicks = std::min({std::abs(static_cast<std::int64_t>(steps)),
                                    std::max<std::int64_t>(span, 1), kLargestSpin});
    for (std::int64_t i = 0; i < clicks; ++i) {
        // The position is read anew for each click, since the parent may have moved it while
        // handling the one before.
        NMUPDOWN change{{}, StateOf(updown).position, (steps > 0 ? 1 : -1) * direction};
        change.hdr.code = UDN_DELTAPOS;
        Trace(updown, std::string("step ") + (steps > 0 ? "up" : "down"));
        // A nonzero answer refuses this click alone; the next one asks again.
        if (NotifyParent(updown, change.hdr)) continue;
        // The parent got a pointer to `change` and may have edited it, so the values are taken
        // from there. Setting iDelta to 5 makes this click move by five, within the range.
        int position = SetPosition(updown, change.iPos + change.iDelta);
        // Written before the scroll message, so a parent that reads the field while handling the
        // message finds the new number.
        WriteBuddy(updown, position);
        UINT scroll = (GetWindowStyle(updown) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
        SendMessageW(GetParent(updown), scroll,
                     MakeWParam(TB_THUMBPOSITION, static_cast<WORD>(position)),
                     reinterpret_cast<LPARAM>(updown));
    }
}

LRESULT UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case UDM_SETRANGE:
            // The low word holds the maximum and the high word the minimum, the other way round
            // from TBM_SETRANGE. The casts to short keep negative limits negative.
            SetRange(hwnd, static_cast<short>(HiWord(static_cast<WPARAM>(lParam))),
                     static_cast<short>(LoWord(static_cast<WPARAM>(lParam))));
            return 0;
        case UDM_SETRANGE32:
            SetRange(hwnd, static_cast<int>(wParam), static_cast<int>(lParam));
            return 0;
        case UDM_GETRANGE32: {
            ControlState s = StateOf(hwnd);
            if (wParam) *reinterpret_cast<int*>(wParam) = s.rangeMin;
            if (lParam) *reinterpret_cast<int*>(lParam) = s.rangeMax;
            return 0;
        }
        case UDM_GETRANGE: {
            ControlState s = StateOf(hwnd);
            return MakeLParam(s.rangeMax, s.rangeMin);
        }
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            // The old position comes from the state, without reading the buddy's text first, as
            // UDM_GETPOS does.
            int previous = StateOf(hwnd).position;
            int value = message == UDM_SETPOS
                            ? static_cast<short>(LoWord(static_cast<WPARAM>(lParam)))
                            : static_cast<int>(lParam);
            // Writes the clamped position: 150 in a range of 0 to 100 puts "100" into the buddy.
            WriteBuddy(hwnd, SetPosition(hwnd, value));
            return previous;
        }
        case UDM_GETPOS32: {
            bool error = false;
            int position = ReadUpDownPosition(hwnd, &error);
            if (lParam) *reinterpret_cast<BOOL*>(lParam) = error ? kTrue : kFalse;
            return position;
        }
        case UDM_GETPOS: {
            bool error = false;
            int position = ReadUpDownPosition(hwnd, &error);
            // The high word is 1 when the buddy's text was no number or lay outside the range.
            return MakeLParam(position, error ? 1 : 0);
        }
        case UDM_SETBUDDY: {
            HWND previous = StateOf(hwnd).buddy;
            // A null wParam detaches the buddy. The new buddy's text is not touched until a
            // position is set or stepped.
            WithState(hwnd, [&](ControlState& s) { s.buddy = reinterpret_cast<HWND>(wParam); });
            Trace(hwnd, "buddy " + Number(static_cast<std::intptr_t>(wParam)));
            AlignToBuddy(hwnd);
            return reinterpret_cast<LRESULT>(previous);
        }
        case UDM_GETBUDDY:
            return reinterpret_cast<LRESULT>(StateOf(hwnd).buddy);
        case WM_USER_STEP:
            // The sign of the step count survives the trip through wParam: -3 means three clicks
            // down.
            if (IsUsable(hwnd)) Step(hwnd, static_cast<int>(static_cast<std::intptr_t>(wParam)));
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Reports a move as a finished drag: first the position, then the end of tracking. The caller has
// stored the position already, so TBM_GETPOS answers with the new one from within the parent's
// handler.
void TrackbarMoved(HWND hwnd, int position) {
    UINT scroll = (GetWindowStyle(hwnd) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    HWND parent = GetParent(hwnd);
    SendMessageW(parent, scroll, MakeWParam(TB_THUMBPOSITION, static_cast<WORD>(position)),
                 reinterpret_cast<LPARAM>(hwnd));
    SendMessageW(parent, scroll, MakeWParam(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(hwnd));
}

LRESULT TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case TBM_GETPOS:
            return StateOf(hwnd).position;
        case TBM_GETRANGEMIN:
            return StateOf(hwnd).rangeMin;
        case TBM_GETRANGEMAX:
            return StateOf(hwnd).rangeMax;
        case TBM_SETPOS:
            // Tells the parent nothing; only keys and WM_USER_SLIDE do that.
            SetPosition(hwnd, static_cast<int>(lParam));
            return 0;
        case TBM_SETRANGE:
            SetRange(hwnd, static_cast<short>(LoWord(static_cast<WPARAM>(lParam))),
                     static_cast<short>(HiWord(static_cast<WPARAM>(lParam))));
            // Setting the position to itself clamps it to the new range: 50 becomes 10 once the
            // range is 0 to 10.
            SetPosition(hwnd, StateOf(hwnd).position);
            return 0;
        case TBM_SETRANGEMIN:
            // Sets one end and keeps the other as stored.
            SetRange(hwnd, static_cast<int>(lParam), StateOf(hwnd).rangeMax);
            return 0;
        case TBM_SETRANGEMAX:
            SetRange(hwnd, StateOf(hwnd).rangeMin, static_cast<int>(lParam));
            return 0;
        case TBM_SETTICFREQ:
            WithState(hwnd, [&](ControlState& s) { s.tickFrequency = static_cast<int>(wParam); });
            Trace(hwnd, "ticks " + Number(static_cast<std::intptr_t>(wParam)));
            return 0;
        case TBM_SETPAGESIZE: {
            int previous = StateOf(hwnd).pageSize;
            WithState(hwnd, [&](ControlState& s) { s.pageSize = static_cast<int>(lParam); });
            return previous;
        }
        case TBM_GETPAGESIZE:
            return StateOf(hwnd).pageSize;
        case TBM_SETLINESIZE:
            return 1;
        case WM_KEYDOWN: {
            int delta = wParam == VK_LEFT || wParam == VK_UP      ? -1
                        : wParam == VK_RIGHT || wParam == VK_DOWN ? 1
                                                                  : 0;
            // At the end of the range the position stays put, but the parent still gets its
            // messages.
            if (delta && IsUsable(hwnd))
                TrackbarMoved(hwnd, SetPosition(hwnd, StateOf(hwnd).position + delta));
            return 0;
        }
        case WM_USER_SLIDE:
            if (IsUsable(hwnd)) {
                TrackbarMoved(hwnd, SetPosition(hwnd, static_cast<int>(lParam)));
            }
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case TCM_INSERTITEMW: {
            const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
            if (!item) return -1;
            // An item without TCIF_TEXT, or with a null text, becomes a tab with an empty label.
            std::u16string text = (item->mask & TCIF_TEXT) && item->pszText ? item->pszText : u"";
            LRESULT at = -1;
            WithState(hwnd, [&](ControlState& s) {
                // An index beyond the end appends: with 3 tabs, index 10 inserts at 3, and 3 is
                // the answer.
                auto index = std::min<std::size_t>(wParam, s.tabs.size());
                s.tabs.insert(s.tabs.begin() + static_cast<std::ptrdiff_t>(index), text);
                // The first tab inserted becomes the selected one, without a notification.
                if (s.tabSelection < 0) s.tabSelection = 0;
                at = static_cast<LRESULT>(index);
            });
            Trace(hwnd, "tab add index=" + Number(at) + " text=" + UiTraceQuote(text));
            return at;
        }
        case TCM_GETITEMCOUNT:
            return static_cast<LRESULT>(StateOf(hwnd).tabs.size());
        case TCM_GETCURSEL:
            return StateOf(hwnd).tabSelection;
        case TCM_SETCURSEL: {
            int previous = StateOf(hwnd).tabSelection;
            // wParam is unsigned, so -1 also counts as too large and is refused, as is any index
            // while there are no tabs.
            if (wParam >= StateOf(hwnd).tabs.size()) return -1;
            WithState(hwnd, [&](ControlState& s) { s.tabSelection = static_cast<int>(wParam); });
            Trace(hwnd, "tab " + Number(static_cast<std::intptr_t>(wParam)));
            return previous;
        }
        case WM_KEYDOWN: {
            // Left and Right choose the tab beside the chosen one.
            int selected = StateOf(hwnd).tabSelection;
            int next = wParam == VK_LEFT ? selected - 1 : wParam == VK_RIGHT ? selected + 1 : -1;
            // Stops Left on the first tab, other keys (-1), and the case where nothing is
            // selected. Right on the last tab passes here and is refused by the size test in
            // WM_USER_TAB.
            if (next >= 0 && selected >= 0)
                TabProc(hwnd, WM_USER_TAB, static_cast<WPARAM>(next), 0);
            return 0;
        }
        case WM_USER_TAB: {
            if (!IsUsable(hwnd) || wParam >= StateOf(hwnd).tabs.size()) return 0;
            if (static_cast<int>(wParam) == StateOf(hwnd).tabSelection) return 0;
            NMHDR asking{nullptr, 0, TCN_SELCHANGING};
            // Asked before the selection changes, so the parent still reads the old tab and can
            // refuse with a nonzero answer. TCN_SELCHANGE below goes out after the change, when it
            // reads the new one.
            if (NotifyParent(hwnd, asking)) {
                Trace(hwnd, "tab refused " + Number(static_cast<std::intptr_t>(wParam)));
                return 0;
            }
            TabProc(hwnd, TCM_SETCURSEL, wParam, 0);
            NMHDR changed{nullptr, 0, TCN_SELCHANGE};
            NotifyParent(hwnd, changed);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Turns a plain procedure into a WindowHandler. It holds no data of its own, so one object can
// serve any number of windows; what differs between them is in `controls`.
template <LRESULT (*Proc)(HWND, UINT, WPARAM, LPARAM)>
class ControlProcedure : public WindowHandler {
  public:
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        // Drops the state together with any typed text still waiting, so that a later window given
        // the same handle starts afresh.
        if (message == WM_NCDESTROY) {
            std::lock_guard guard(controlsLock);
            controls.erase(hwnd);
            typedTexts.erase(hwnd);
            return 0;
        }
        return Proc(hwnd, message, wParam, lParam);
    }
};

ControlProcedure<ButtonProc> buttonProcedure;
ControlProcedure<StaticProc> staticProcedure;
ControlProcedure<EditProc> editProcedure;
ControlProcedure<UpDownProc> upDownProcedure;
ControlProcedure<TrackbarProc> trackbarProcedure;
ControlProcedure<TabProc> tabProcedure;

// Posts and does not wait: true means that the message is queued, not that the control has
// accepted the input. A window of another kind is refused before anything is posted.
bool PostAction(HWND hwnd, ControlKind kind, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ControlKindOf(hwnd) != kind) return false;
    return PostMessageW(hwnd, message, wParam, lParam);
}

}  // namespace

// BUTTON and STATIC are not counted here, although CommonControlHandler serves them too.
bool IsCommonControlClass(const std::u16string& className) {
    return className == WC_EDIT || className == UPDOWN_CLASS || className == TRACKBAR_CLASS ||
           className == WC_TABCONTROL;
}

// The handlers are static objects of this program, so the caller must not delete them. COMBOBOX
// gives null; AttachCommonControl passes it to AttachComboBox.
WindowHandler* CommonControlHandler(const std::u16string& className) {
    if (className == u"BUTTON") return &buttonProcedure;
    if (className == u"STATIC") return &staticProcedure;
    if (className == WC_EDIT) return &editProcedure;
    if (className == UPDOWN_CLASS) return &upDownProcedure;
    if (className == TRACKBAR_CLASS) return &trackbarProcedure;
    if (className == WC_TABCONTROL) return &tabProcedure;
    return nullptr;
}

// Attaching again replaces the whole state with a fresh one.
void AttachCommonControl(HWND hwnd, const std::u16string& className) {
    if (className == u"COMBOBOX") {
        AttachComboBox(hwnd);
        return;
    }
    if (!CommonControlHandler(className)) return;
    ControlState state;
    if (className == UPDOWN_CLASS) {
        // An up-down nobody set runs from 100 down to 0.
        state.rangeMin = 100;
        state.rangeMax = 0;
    }
    if (className == UPDOWN_CLASS && (GetWindowStyle(hwnd) & UDS_AUTOBUDDY)) {
        auto siblings = GetChildWindows(GetParent(hwnd));
        auto at = std::find(siblings.begin(), siblings.end(), hwnd);
        // The automatic buddy is the sibling just before the up-down, so the order of creation
        // decides it; an up-down that comes first gets none.
        if (at != siblings.end() && at != siblings.begin()) state.buddy = *(at - 1);
    }
    {
        // The block frees the lock before AlignToBuddy, which locks it again through StateOf and
        // finds the buddy only once the state is stored.
        std::lock_guard guard(controlsLock);
        controls[hwnd] = state;
    }
    if (className == UPDOWN_CLASS) AlignToBuddy(hwnd);
}

bool IsUserActionMessage(UINT message) {
    // A plain range test: it holds only while the user action messages are numbered without
    // strangers between these two.
    return message >= WM_USER_CHECK && message <= WM_USER_FOCUS;
}

// Goes by class name and style alone, not by the state table, so it works for combo boxes and for
// controls not yet attached. Button kinds not named here count as push buttons.
ControlKind ControlKindOf(HWND hwnd) {
    std::u16string name = GetClassNameW(hwnd);
    DWORD style = GetWindowStyle(hwnd);
    if (name == u"BUTTON") {
        switch (style & kButtonKindMask) {
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX:
                return ControlKind::CheckBox;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON:
                return ControlKind::RadioButton;
            case BS_GROUPBOX:
                return ControlKind::GroupBox;
            default:
                return ControlKind::PushButton;
        }
    }
    if (name == u"STATIC")
        return (style & SS_KIND_MASK) == SS_ICON ? ControlKind::Icon : ControlKind::Text;
    if (name == WC_EDIT) return ControlKind::Edit;
    if (name == u"COMBOBOX") return ControlKind::ComboBox;
    if (name == UPDOWN_CLASS) return ControlKind::UpDown;
    if (name == TRACKBAR_CLASS) return ControlKind::Trackbar;
    if (name == WC_TABCONTROL) return ControlKind::Tab;
    return ControlKind::None;
}

// The texts are literals that live as long as the program. None shares "window" with values
// outside the enumeration.
const char* ControlKindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::PushButton:
            return "button";
        case ControlKind::CheckBox:
            return "checkbox";
        case ControlKind::RadioButton:
            return "radio";
        case ControlKind::GroupBox:
            return "group";
        case ControlKind::Text:
            return "text";
        case ControlKind::Icon:
            return "icon";
        case ControlKind::Edit:
            return "edit";
        case ControlKind::ComboBox:
            return "combobox";
        case ControlKind::UpDown:
            return "updown";
        case ControlKind::Trackbar:
            return "trackbar";
        case ControlKind::Tab:
            return "tab";
        case ControlKind::None:
            break;
    }
    return "window";
}

// Copies under the lock, so the caller gets a consistent state. `state` may be null to ask only
// whether there is one.
bool ControlStateOf(HWND hwnd, ControlState* state) {
    std::lock_guard guard(controlsLock);
    auto it = controls.find(hwnd);
    if (it == controls.end()) return false;
    if (state) *state = it->second;
    return true;
}

// Does not use PostAction because two kinds are allowed here.
bool UserCheck(HWND button, bool checked) {
    ControlKind kind = ControlKindOf(button);
    if (kind != ControlKind::CheckBox && kind != ControlKind::RadioButton) return false;
    return PostMessageW(button, WM_USER_CHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool UserTypeText(HWND edit, const std::u16string& text) {
    if (ControlKindOf(edit) != ControlKind::Edit) return false;
    {
        std::lock_guard guard(controlsLock);
        // Stored before the message is posted; in the other order the edit's thread could handle
        // the message first and find no text. A text still waiting is replaced.
        typedTexts[edit] = text;
    }
    return PostMessageW(edit, WM_USER_TYPE, 0, 0);
}

bool UserStepSpinner(HWND updown, int steps) {
    return PostAction(updown, ControlKind::UpDown, WM_USER_STEP,
                      static_cast<WPARAM>(static_cast<std::intptr_t>(steps)), 0);
}

bool UserMoveTrackbar(HWND trackbar, int position) {
    return PostAction(trackbar, ControlKind::Trackbar, WM_USER_SLIDE, 0, position);
}

bool UserChooseTab(HWND tab, int index) {
    // A negative index would turn into a huge unsigned one. The upper end is checked when the tab
    // control handles the message, since tabs may be added until then.
    if (index < 0) return false;
    return PostAction(tab, ControlKind::Tab, WM_USER_TAB, static_cast<WPARAM>(index), 0);
}

bool UserChooseListEntry(HWND combo, int index) {
    if (index < 0) return false;
    return PostAction(combo, ControlKind::ComboBox, WM_USER_CHOOSE, static_cast<WPARAM>(index), 0);
}

bool UserFocus(HWND control) {
    if (ControlKindOf(control) == ControlKind::None) return false;
    return PostMessageW(control, WM_USER_FOCUS, 0, 0);
}

// True says that the control exists, not that it is a button or that its check changed.
bool CheckDlgButton(HWND dialog, int controlId, UINT check) {
    HWND button = GetDlgItem(dialog, controlId);
    if (!button) return false;
    SendMessageW(button, BM_SETCHECK, check, 0);
    return true;
}

UINT IsDlgButtonChecked(HWND dialog, int controlId) {
    HWND button = GetDlgItem(dialog, controlId);
    // A missing control answers 0, the same as an unchecked one.
    return button ? static_cast<UINT>(SendMessageW(button, BM_GETCHECK, 0, 0)) : 0;
}

// Ids in the range without a control are skipped. A `checkId` outside the range leaves the whole
// range unchecked.
bool CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id) {
        if (HWND button = GetDlgItem(dialog, id))
            SendMessageW(button, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return true;
}

int GetDlgItemInt(HWND dialog, int controlId, bool* translated, bool isSigned) {
    int value = 0;
    HWND item = GetDlgItem(dialog, controlId);
    // Unsigned reading refuses negative numbers: "-5" fails. Since failure also returns 0, only
    // `translated` tells it from a real 0.
    bool ok = item && ParseInt(GetWindowTextW(item), value) && (isSigned || value >= 0);
    if (translated) *translated = ok;
    return ok ? value : 0;
}

bool SetDlgItemInt(HWND dialog, int controlId, int value, bool isSigned) {
    // Unsigned writing shows the same bits as a positive number: -1 becomes "4294967295".
    std::string text = isSigned ? std::to_string(value) : std::to_string(static_cast<UINT>(value));
    std::u16string wide = Utf8ToUtf16(text);
    return SetDlgItemTextW(dialog, controlId, wide.c_str());
}

// Makes no sound: the beep exists only as a trace line, with the type in hexadecimal, so 16
// appears as 0x10.
bool MessageBeep(UINT type) {
    if (UiTraceEnabled()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", type);
        UiTrace(std::string("beep type=0x") + hex);
    }
    return true;
}
