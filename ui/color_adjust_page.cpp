/*
 * Runs a property page for nine signed values, three groups of three colours, with a Same flag for
 * each group and one switch for the whole adjustment. OnInitDialog copies the shared record into
 * state_ and fine_, the handlers work on these copies, and OnApply writes them back. DataExchange
 * moves state_ to and from the controls, while OnEditChanged takes in single edits as they are
 * typed. The curves are set from state_ again before each paint, so a handler need only change
 * state_ and invalidate the preview. Enable reads the check boxes, not state_, and so has to run
 * after they are set.
 */
#include "ui/color_adjust_page.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <optional>

#include "platform/text/utf16.h"
#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "platform/window/file_dialog.h"
#include "platform/window/message_box.h"
#include "ui/adjust_file.h"
#include "ui/adjust_templates.h"
#include "ui/drawing.h"
#include "ui/fine_adjust_dialog.h"
#include "ui/ui_module.h"

namespace {

using color_ids::kGroups;

constexpr int kStringLoadTitle = 200;
constexpr int kStringSaveTitle = 201;
constexpr int kStringFilter = 202;
constexpr int kStringReadErrorCaption = 203;
constexpr int kStringReadError = 204;
constexpr int kStringSaveErrorCaption = 205;
constexpr int kStringSaveError = 206;
constexpr WCHAR kDefaultExtension[] = u"SVR";
constexpr DWORD kMaxPath = 260;
constexpr UINT kWarningBox = 0x00002000 | 0x00000030;  // task-modal, warning icon

// Limits of one group's values, with the tick spacing of its trackbars and the text length of its
// edits.
struct Range {
    int min;
    int max;
    int tick;
    // Counted in characters, so a minus sign uses up one of them.
    int editLength;
};
// Indexed by the same group number as kGroups and Value(), so the three orders have to agree.
constexpr Range kRanges[3] = {
    {kGammaMin, kGammaMax, 1, 2},
    {kLevelShiftMin, kLevelShiftMax, 32, 4},
    {kLevelShiftMin, kLevelShiftMax, 32, 4},
};

// Where a control sits among the nine values: (group, colour).
struct ValueSlot {
    int group;
    int colour;
};

// Group and colour come from the page's own tables (Find), never from input.
[[maybe_unused]] constexpr bool IsSlot(int group, int colour) {
    return group >= 0 && group < 3 && colour >= 0 && colour < 3;
}

// The member pointer selects which id table of a group is searched, so one function serves edits,
// trackbars and spinners. An id equal to kGroups[1].edits[2] gives {1, 2} when searched among the
// edits, and nothing when searched among the trackbars.
template <std::size_t N>
std::optional<ValueSlot> Find(int id, const int (color_ids::ValueGroup::*member)[N]) {
    for (int g = 0; g < 3; ++g) {
        for (int c = 0; c < 3; ++c) {
            if ((kGroups[g].*member)[c] == id) return ValueSlot{g, c};
        }
    }
    return std::nullopt;
}

// The edit's text as a signed number; nothing when it is not one.
std::optional<int> EditNumber(HWND dialog, int id) {
    std::string text = Utf16ToUtf8(GetWindowTextW(GetDlgItem(dialog, id)));
    int value = 0;
    // from_chars accepts a leading minus but no plus sign and no leading blanks.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up: "12a" stops after the 2 and is refused. A lone "-" and a
    // number too large for int come back as errors.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

void SetEditNumber(HWND dialog, int id, int value) {
    std::u16string text = Utf8ToUtf16(std::to_string(value));
    SetDlgItemTextW(dialog, id, text.c_str());
}

}  // namespace

// Resets both working copies so that they hold defined values until OnInitDialog replaces them
// with those of the record.
PDColorAdjustDialog::PDColorAdjustDialog() : curves_(kInterfaceGamma) {
    dialogId_ = kColorAdjustTemplateId;
    ResetColorAdjust(state_);
    ResetFineAdjust(fine_);
}

// A group that is neither gamma nor brightness reads contrast, and colour is used as an index
// unchecked, so both have to be 0 to 2.
int PDColorAdjustDialog::Value(int group, int colour) const {
    switch (group) {
        case color_ids::kGammaGroup:
            return state_.gamma[colour];
        case color_ids::kBrightnessGroup:
            return state_.brightness[colour];
        default:
            return state_.contrast[colour];
    }
}

// Stores the number without clamping it to the group's range; callers clamp first, or leave it to
// OnPaint as DataExchange does. The narrowing to SHORT suits the short numbers the edits take,
// since four characters give 9999 at most.
void PDColorAdjustDialog::SetValue(int group, int colour, int value) {
    auto v = static_cast<SHORT>(value);
    switch (group) {
        case color_ids::kGammaGroup:
            state_.gamma[colour] = v;
            break;
        case color_ids::kBrightnessGroup:
            state_.brightness[colour] = v;
            break;
        default:
            state_.contrast[colour] = v;
            break;
    }
}

bool PDColorAdjustDialog::Same(int group) const {
    switch (group) {
        case color_ids::kGammaGroup:
            return state_.sameGamma;
        case color_ids::kBrightnessGroup:
            return state_.sameBrightness;
        default:
            return state_.sameContrast;
    }
}

void PDColorAdjustDialog::SetSame(int group, bool same) {
    BYTE flag = same ? 1 : 0;
    switch (group) {
        case color_ids::kGammaGroup:
            state_.sameGamma = flag;
            break;
        case color_ids::kBrightnessGroup:
            state_.sameBrightness = flag;
            break;
        default:
            state_.sameContrast = flag;
            break;
    }
}

// Prepares the controls and then takes the working copies from the record. Trackbars and spinners
// hold a position within their current range, so the ranges have to be set before DataExchange
// sends positions.
BOOL PDColorAdjustDialog::OnInitDialog() {
    PDPropPage::OnInitDialog();
    for (int g = 0; g < 3; ++g) {
        const Range& range = kRanges[g];
        for (int c = 0; c < 3; ++c) {
            SendToControl(hwnd_, kGroups[g].edits[c], EM_LIMITTEXT,
                          static_cast<WPARAM>(range.editLength), 0);
            HWND trackbar = GetDlgItem(hwnd_, kGroups[g].trackbars[c]);
            SendMessageW(trackbar, TBM_SETRANGEMIN, 0, range.min);
            SendMessageW(trackbar, TBM_SETRANGEMAX, 0, range.max);
            SendMessageW(trackbar, TBM_SETTICFREQ, static_cast<WPARAM>(range.tick), 0);
            SendMessageW(trackbar, TBM_SETPAGESIZE, 0, 1);
            // UDM_SETRANGE32 takes the lower limit in wParam, which is why a signed number is cast
            // here.
            SendToControl(hwnd_, kGroups[g].spinners[c], UDM_SETRANGE32,
                          static_cast<WPARAM>(range.min), range.max);
        }
    }
    // Copies, not references: until OnApply the record keeps its old values, whatever is changed
    // on the page.
    const PDDevMode& record = *holder_->Record();
    curves_.SetAdjust(record.colorAdjust, UiModule());
    state_ = record.colorAdjust;
    fine_ = record.fineAdjust;
    for (int s = 0; s < kStripCount; ++s)
        strips_[s] = ControlClientRect(hwnd_, color_ids::kStrips[s]);
    // The strips are measured once, here; InvalidatePreview and OnPaint use these rectangles for
    // the life of the page.
    preview_ = StripsRectangle(strips_);
    if (!Editable()) DisableControls();
    return 1;
}

// With save set the controls are read into state_, otherwise state_ is shown in the controls.
// Either way the curves and the enabled controls are brought into line afterwards.
BOOL PDColorAdjustDialog::DataExchange(BOOL save) {
    if (save) {
        state_.adjustOn = IsDlgButtonChecked(hwnd_, color_ids::kAdjust) == BST_CHECKED;
        for (int g = 0; g < 3; ++g) {
            SetSame(g, IsDlgButtonChecked(hwnd_, kGroups[g].same) == BST_CHECKED);
            for (int c = 0; c < 3; ++c) {
                // Text that is not a number counts as 0, and a number outside the range is stored
                // as typed.
                SetValue(g, c, EditNumber(hwnd_, kGroups[g].edits[c]).value_or(0));
            }
        }
    } else {
        CheckDlgButton(hwnd_, color_ids::kAdjust, state_.adjustOn ? BST_CHECKED : BST_UNCHECKED);
        for (int g = 0; g < 3; ++g) {
            CheckDlgButton(hwnd_, kGroups[g].same, Same(g) ? BST_CHECKED : BST_UNCHECKED);
            for (int c = 0; c < 3; ++c) {
                int value = Value(g, c);
                // The 1 in wParam makes the trackbar redraw its slider at the new position.
                SendToControl(hwnd_, kGroups[g].trackbars[c], TBM_SETPOS, 1, value);
                SendToControl(hwnd_, kGroups[g].spinners[c], UDM_SETPOS32, 0, value);
                // Checked after the spinner has been set, so the text is written directly only
                // where the edit still shows no number.
                if (!EditNumber(hwnd_, kGroups[g].edits[c])) {
                    SetEditNumber(hwnd_, kGroups[g].edits[c], value);
                }
            }
        }
    }
    curves_.SetAdjust(state_, UiModule());
    // Has to follow the check boxes above, because Enable asks the controls for their state.
    Enable();
    return 1;
}

// Switches everything that depends on the Adjust box. That box itself, Load and Save are left out,
// so they keep the state they have.
void PDColorAdjustDialog::EnableGroups(bool on) {
    for (const color_ids::ValueGroup& group : kGroups) {
        for (int id : {group.frame, group.minLabel, group.maxLabel, group.same}) {
            EnableWindow(GetDlgItem(hwnd_, id), on);
        }
        for (int c = 0; c < 3; ++c) {
            for (int id :
                 {group.labels[c], group.trackbars[c], group.edits[c], group.spinners[c]}) {
                EnableWindow(GetDlgItem(hwnd_, id), on);
            }
        }
    }
    EnableWindow(GetDlgItem(hwnd_, color_ids::kFineAdjust), on);
    EnableWindow(GetDlgItem(hwnd_, color_ids::kDefaults), on);
}

// Load and Save stay usable whatever the Adjust box says; a checked Same box
// leaves only the group's red value editable.
void PDColorAdjustDialog::Enable() {
    // On a page that may not be changed DisableControls has already done the work, and going on
    // would switch controls back on.
    if (!Editable()) return;
    HWND focus = GetFocus(hwnd_);
    bool on = IsDlgButtonChecked(hwnd_, color_ids::kAdjust) == BST_CHECKED;
    if (!on) {
        // A control that is disabled while it has the focus leaves the keyboard without a target,
        // so the focus moves to the Adjust box before the groups go off.
        bool focusInGroups = focus && focus != GetDlgItem(hwnd_, color_ids::kAdjust) &&
                             focus != GetDlgItem(hwnd_, color_ids::kLoad) &&
                             focus != GetDlgItem(hwnd_, color_ids::kSave);
        if (focusInGroups) SetFocus(GetDlgItem(hwnd_, color_ids::kAdjust));
        EnableGroups(false);
        return;
    }
    // Everything is switched on first and the Same groups are cut back afterwards; this is how
    // clearing a Same box gives the other two colours back.
    EnableGroups(true);
    for (const color_ids::ValueGroup& group : kGroups) {
        if (IsDlgButtonChecked(hwnd_, group.same) != BST_CHECKED) continue;
        // Starts at 1 because colour 0 is red, the value the other two follow.
        for (int c = 1; c < 3; ++c) {
            // The focus goes to the red edit before its present owner is disabled, for the same
            // reason as above.
            if (focus == GetDlgItem(hwnd_, group.trackbars[c]) ||
                focus == GetDlgItem(hwnd_, group.edits[c])) {
                SetFocus(GetDlgItem(hwnd_, group.edits[0]));
            }
            for (int id : {group.trackbars[c], group.edits[c], group.spinners[c]}) {
                EnableWindow(GetDlgItem(hwnd_, id), false);
            }
        }
    }
}

void PDColorAdjustDialog::OnPaint() {
    for (int g = 0; g < 3; ++g) {
        for (int c = 0; c < 3; ++c) {
            // Painting also corrects state_: a number that DataExchange stored unclamped is
            // brought into its range here, before any table is built from it.
            SetValue(g, c, std::clamp(Value(g, c), kRanges[g].min, kRanges[g].max));
        }
    }
    // The order matters: the tables are built from the adjustment just set, and the strips are
    // drawn from those tables.
    curves_.SetAdjust(state_, UiModule());
    curves_.BuildBasicTables(UiModule());
    PAINTSTRUCT paint{};
    // BeginPaint also marks the area as painted; without it and its EndPaint the window would go
    // on receiving paint messages.
    HDC dc = BeginPaint(hwnd_, &paint);
    DrawPreviewStrips(dc, UiModule(), strips_, curves_, StripCurves::Basic);
    EndPaint(hwnd_, &paint);
}

void PDColorAdjustDialog::InvalidatePreview() {
    // False leaves the background unerased, so the strips are not blanked before each repaint
    // while a slider moves.
    InvalidateRect(hwnd_, &preview_, false);
}

// The low word of wParam is the control and the high word its notification. Handlers that change a
// value are followed by Changed(); whatever the page does not know goes to the base class.
BOOL PDColorAdjustDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    int id = LoWord(wParam);
    WORD code = HiWord(wParam);
    if (code == EN_CHANGE) {
        if (auto slot = Find(id, &color_ids::ValueGroup::edits)) {
            OnEditChanged(slot->group, slot->colour);
            Changed();
            return 1;
        }
    }
    if (code != BN_CLICKED) return PDPropPage::OnCommand(wParam, lParam);
    for (int g = 0; g < 3; ++g) {
        if (id == kGroups[g].same) {
            OnSameClicked(g);
            Changed();
            return 1;
        }
    }
    switch (id) {
        case color_ids::kAdjust:
            OnAdjustClicked();
            Changed();
            return 1;
        case color_ids::kDefaults:
            OnDefaults();
            Changed();
            return 1;
        case color_ids::kFineAdjust:
            // No Changed() here, because OpenFineAdjust calls it itself, and only when the dialog
            // ends with OK.
            OpenFineAdjust();
            return 1;
        case color_ids::kLoad:
            if (LoadFile()) Changed();
            return 1;
        case color_ids::kSave:
            // A nonzero answer means that a value was out of range and has been corrected. The
            // page then counts as changed and nothing is saved, so the user sees the correction
            // and has to press Save again.
            if (OnKillActive()) {
                Changed();
            } else {
                OnSave();
            }
            return 1;
        default:
            return PDPropPage::OnCommand(wParam, lParam);
    }
}

// Typing is tolerated: the value is clamped for the trackbar and the preview
// and corrected in the edit only when the page is left or saved.
void PDColorAdjustDialog::OnEditChanged(int group, int colour) {
    assert(IsSlot(group, colour) && "a value of the page's three groups of three");
    const Range& range = kRanges[group];
    // An edit that is empty or holds only "-" counts as 0 while the user is still typing.
    int value = std::clamp(EditNumber(hwnd_, kGroups[group].edits[colour]).value_or(0), range.min,
                           range.max);
    SendToControl(hwnd_, kGroups[group].trackbars[colour], TBM_SETPOS, 1, value);
    // state_ gets the clamped value, so it can differ from the text that stays in the edit.
    SetValue(group, colour, value);
    InvalidatePreview();
    // Only red passes its value on. A change notice from one of the other two edits arrives with
    // colour 1 or 2 and ends here, so the updates cannot run in a circle.
    if (colour == 0 && IsDlgButtonChecked(hwnd_, kGroups[group].same) == BST_CHECKED) {
        SetSpinner(group, 1, value);
        SetSpinner(group, 2, value);
    }
}

// Sets spinner and state_ together, so the stored value is right without waiting for a
// notification from the controls. The value is not clamped here.
void PDColorAdjustDialog::SetSpinner(int group, int colour, int value) {
    assert(IsSlot(group, colour) && "a value of the page's three groups of three");
    SendToControl(hwnd_, kGroups[group].spinners[colour], UDM_SETPOS32, 0, value);
    SetValue(group, colour, value);
}

// Rewrites the edit only when its text is no number or out of range: no number becomes 0, anything
// else the nearer limit. Text that is already valid is left untouched.
void PDColorAdjustDialog::NormaliseEdit(int group, int colour) {
    assert(IsSlot(group, colour) && "a value of the page's three groups of three");
    int id = kGroups[group].edits[colour];
    std::optional<int> number = EditNumber(hwnd_, id);
    const Range& range = kRanges[group];
    if (number && *number >= range.min && *number <= range.max) return;
    SetEditNumber(hwnd_, id, number ? std::clamp(*number, range.min, range.max) : 0);
}

void PDColorAdjustDialog::OnAdjustClicked() {
    state_.adjustOn = IsDlgButtonChecked(hwnd_, color_ids::kAdjust) == BST_CHECKED;
    // Enable is about to disable the edits, and the user could then no longer correct them, so all
    // nine are put right first.
    if (!state_.adjustOn) {
        for (int g = 0; g < 3; ++g) {
            for (int c = 0; c < 3; ++c) NormaliseEdit(g, c);
        }
    }
    Enable();
    InvalidatePreview();
}

void PDColorAdjustDialog::OnSameClicked(int group) {
    bool same = IsDlgButtonChecked(hwnd_, kGroups[group].same) == BST_CHECKED;
    SetSame(group, same);
    if (same) {
        // Red is made valid first, because the other two colours take over the number its edit
        // shows.
        NormaliseEdit(group, 0);
        int red = EditNumber(hwnd_, kGroups[group].edits[0]).value_or(0);
        // The former values of the other two colours are overwritten; clearing the box later frees
        // their controls but does not bring the old numbers back.
        SetSpinner(group, 1, red);
        SetSpinner(group, 2, red);
    }
    Enable();
}

// Handles a moved trackbar and leaves the rest to the base class. This branch sets only the
// spinner; state_ follows in OnEditChanged when the text of the edit changes.
LRESULT PDColorAdjustDialog::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is the handle of the trackbar; it is 0 when the message comes from a scroll bar of
    // the window itself.
    if (message == WM_HSCROLL && lParam) {
        int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (auto slot = Find(id, &color_ids::ValueGroup::trackbars)) {
            // The position is asked for because wParam carries it only for some of the scroll
            // codes.
            auto position = SendMessageW(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0);
            SendToControl(hwnd_, kGroups[slot->group].spinners[slot->colour], UDM_SETPOS32, 0,
                          position);
            Changed();
            return 1;
        }
    }
    return PDPropPage::WindowProc(hwnd, message, wParam, lParam);
}

// A spinner steps from what its edit shows, so the next value is the typed
// value plus one step.
BOOL PDColorAdjustDialog::OnNotify(int id, NMHDR* header, LRESULT* result) {
    if (header && header->code == UDN_DELTAPOS) {
        if (auto slot = Find(static_cast<int>(header->idFrom), &color_ids::ValueGroup::spinners)) {
            auto* change = reinterpret_cast<NMUPDOWN*>(header);
            int shown = EditNumber(hwnd_, kGroups[slot->group].edits[slot->colour]).value_or(0);
            // With iPos 5, an edit showing 12 and a step of 1, iDelta becomes 1 + 12 - 5 = 8, and
            // 5 + 8 gives 13.
            change->iDelta += shown - change->iPos;
        }
    }
    return PDPropPage::OnNotify(id, header, result);
}

// Checks the edits in order and stops at the first invalid one, so each call corrects at most one
// value. Returns 1 after a correction and 0 when all nine are valid.
BOOL PDColorAdjustDialog::OnKillActive() {
    for (int g = 0; g < 3; ++g) {
        const Range& range = kRanges[g];
        for (int c = 0; c < 3; ++c) {
            int id = kGroups[g].edits[c];
            std::optional<int> number = EditNumber(hwnd_, id);
            if (number && *number >= range.min && *number <= range.max) continue;
            int corrected = number ? std::clamp(*number, range.min, range.max) : 0;
            SetSpinner(g, c, corrected);
            SetEditNumber(hwnd_, id, corrected);
            HWND edit = GetDlgItem(hwnd_, id);
            SetFocus(edit);
            // Selects the whole text, so that the next key typed replaces the corrected number.
            SendMessageW(edit, EM_SETSEL, 0, -1);
            MessageBeep(MB_BEEP_QUESTION);
            return 1;
        }
    }
    return 0;
}

BOOL PDColorAdjustDialog::OnApply() {
    PDDevMode& record = *holder_->Record();
    // Both parts are in the record before ReportApplied is called.
    record.colorAdjust = state_;
    record.fineAdjust = fine_;
    ReportApplied();
    return 0;
}

// The nine values to 0 and the Same boxes checked; the Adjust box and the
// fine curves stay as they are.
void PDColorAdjustDialog::OnDefaults() {
    for (int g = 0; g < 3; ++g) {
        SetSame(g, true);
        for (int c = 0; c < 3; ++c) SetValue(g, c, 0);
    }
    // state_ is complete by now; this call carries it to the controls and the curves.
    DataExchange(0);
    InvalidatePreview();
}

void PDColorAdjustDialog::OpenFineAdjust() {
    PDGammaAdjustDialog dialog;
    // The dialog works on its own copy, so leaving it with anything but OK keeps fine_ as it was.
    dialog.fine = fine_;
    if (dialog.DoModal(hwnd_) == IDOK) {
        fine_ = dialog.fine;
        Changed();
    }
}

// The filter string separates its parts with "|"; the file dialogs take them
// separated by string terminators.
std::u16string PDColorAdjustDialog::AskFileName(bool save) const {
    std::u16string filter = UiString(kStringFilter);
    // The dialogs expect two terminators at the end of the list. c_str() supplies one, so the
    // string itself has to end with "|" for the other.
    std::replace(filter.begin(), filter.end(), u'|', u'\0');
    std::u16string title = UiString(save ? kStringSaveTitle : kStringLoadTitle);
    WCHAR name[kMaxPath] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd_;
    // ofn keeps bare pointers, so filter, title and name have to live until the dialog returns.
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = kMaxPath;
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = kDefaultExtension;
    ofn.Flags = save ? OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT
                     : OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    bool chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // An empty string stands for a cancelled dialog and for a failed one alike; the callers then
    // stop without a message.
    return chosen ? std::u16string(name) : std::u16string();
}

void PDColorAdjustDialog::ShowWarning(int text, int caption) {
    std::u16string message = UiString(text);
    std::u16string title = UiString(caption);
    MessageBoxW(hwnd_, message.c_str(), title.c_str(), kWarningBox);
}

// A file that cannot be opened is passed over silently; a short file or one
// of another kind is refused with a message and changes nothing.
bool PDColorAdjustDialog::LoadFile() {
    std::u16string path = AskFileName(false);
    if (path.empty()) return false;
    PDAdjustFileImage image{};
    switch (ReadAdjustFile(Utf16ToUtf8(path), image)) {
        case AdjustFileRead::CannotOpen:
            return false;
        case AdjustFileRead::TooShort:
        case AdjustFileRead::OtherSignature:
            ShowWarning(kStringReadError, kStringReadErrorCaption);
            return false;
        case AdjustFileRead::Loaded:
            break;
    }
    // The first point at which the page's values change; the returns above leave state_ and fine_
    // alone.
    TakeAdjustFileImage(image, state_, fine_);
    curves_.SetAdjust(state_, UiModule());
    DataExchange(0);
    InvalidatePreview();
    return true;
}

void PDColorAdjustDialog::OnSave() {
    std::u16string path = AskFileName(true);
    if (path.empty()) return;
    // Runs only once a name has been chosen. It reads the edits into state_ and sets curves_ from
    // it, so both describe the same adjustment when the image is built.
    DataExchange(1);
    PDAdjustFileImage image{};
    BuildAdjustFileImage(state_, fine_, curves_, UiModule(), image);
    std::string error;
    // The text in error is not shown; the user gets the fixed message from the string table.
    if (!WriteAdjustFile(Utf16ToUtf8(path), image, error)) {
        ShowWarning(kStringSaveError, kStringSaveErrorCaption);
    }
}

// A page the sheet may not change shows its values with every control but
// the strips disabled.
void PDColorAdjustDialog::DisableControls() {
    const int* strips = color_ids::kStrips;
    for (HWND child : GetChildWindows(hwnd_)) {
        int id = GetDlgCtrlID(child);
        // An id that is not among the strips ends the search at the end pointer, and that control
        // is disabled.
        if (std::find(strips, strips + kStripCount, id) == strips + kStripCount) {
            EnableWindow(child, false);
        }
    }
}
