#include "platform/window/dialog_keys.h"

#include <algorithm>
#include <cwctype>

#include "platform/window/common_controls.h"
#include "platform/window/keyboard.h"

namespace {

constexpr DWORD kDefaultPushButton = BS_DEFPUSHBUTTON;

bool IsChildDialog(HWND hwnd) {
    return GetClassNameW(hwnd) == u"#32770" && (GetWindowStyle(hwnd) & WS_CHILD);
}

// A control's own flags decide, as they do while the dialog is still being
// made and hidden.
bool Shown(HWND hwnd) {
    return GetWindowStyle(hwnd) & WS_VISIBLE;
}

bool Usable(HWND hwnd) {
    return Shown(hwnd) && IsWindowEnabled(hwnd);
}

// The controls of `parent` that pass `wanted`, in order, with those of its
// child dialogs (that pass it too) in their places.
template <typename Wanted>
void Collect(HWND parent, std::vector<HWND>& controls, Wanted wanted) {
    for (HWND child : GetChildWindows(parent)) {
        if (!wanted(child)) continue;
        if (IsChildDialog(child)) {
            Collect(child, controls, wanted);
        } else {
            controls.push_back(child);
        }
    }
}

bool IsTabStop(HWND hwnd) {
    return GetWindowStyle(hwnd) & WS_TABSTOP;
}

bool IsPushButton(HWND hwnd) {
    return ControlKindOf(hwnd) == ControlKind::PushButton;
}

bool IsAutoRadio(HWND hwnd) {
    return GetClassNameW(hwnd) == u"BUTTON" &&
           (GetWindowStyle(hwnd) & kButtonKindMask) == BS_AUTORADIOBUTTON;
}

// Controls that take the arrow keys themselves.
bool WantsArrows(HWND hwnd) {
    switch (ControlKindOf(hwnd)) {
        case ControlKind::Edit:
        case ControlKind::ComboBox:
        case ControlKind::Trackbar:
        case ControlKind::Tab:
            return true;
        default:
            return false;
    }
}

// The siblings of `control` in its group: from the control with WS_GROUP
// before it (or the first) to the one before the next WS_GROUP.
std::vector<HWND> GroupOf(HWND control) {
    std::vector<HWND> siblings = GetChildWindows(GetParent(control));
    auto at = std::find(siblings.begin(), siblings.end(), control);
    if (at == siblings.end()) return {control};
    auto first = at;
    while (first != siblings.begin() && !(GetWindowStyle(*first) & WS_GROUP)) --first;
    std::vector<HWND> group;
    for (auto it = first; it != siblings.end(); ++it) {
        if (it != first && (GetWindowStyle(*it) & WS_GROUP)) break;
        group.push_back(*it);
    }
    return group;
}

HWND CheckedRadioOfGroup(HWND radio) {
    for (HWND member : GroupOf(radio)) {
        if (Usable(member) && IsAutoRadio(member) &&
            SendMessageW(member, BM_GETCHECK, 0, 0) == BST_CHECKED)
            return member;
    }
    return radio;
}

// Sends the button's click to its parent, as its own press does.
void Click(HWND button) {
    if (!Usable(button)) return;
    SendMessageW(button, WM_BUTTON_PRESS, 0, 0);
}

// The letter a text marks with '&' ("&&" is a plain '&'), in lower case.
char16_t MnemonicOf(const std::u16string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return static_cast<char16_t>(std::towlower(text[i + 1]));
    }
    return 0;
}

// Every control of the dialog that shows (labels and group boxes included),
// in order, for the mnemonics.
void CollectShown(HWND parent, std::vector<HWND>& controls) {
    Collect(parent, controls, Shown);
}

bool Mnemonic(HWND dialog, char16_t typed) {
    char16_t wanted = static_cast<char16_t>(std::towlower(typed));
    std::vector<HWND> shown;
    CollectShown(dialog, shown);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        HWND control = shown[i];
        if (MnemonicOf(GetWindowTextW(control)) != wanted) continue;
        switch (ControlKindOf(control)) {
            case ControlKind::PushButton:
            case ControlKind::CheckBox:
            case ControlKind::RadioButton:
                if (!IsWindowEnabled(control)) continue;
                SetFocus(control);
                Click(control);
                return true;
            case ControlKind::Text:
            case ControlKind::GroupBox: {
                // A label names the control that follows it.
                for (std::size_t j = i + 1; j < shown.size(); ++j) {
                    if (Usable(shown[j]) && IsTabStop(shown[j])) {
                        FocusDialogControl(shown[j]);
                        return true;
                    }
                }
                continue;
            }
            default:
                continue;
        }
    }
    return false;
}

bool EnterKey(HWND dialog) {
    HWND focus = GetFocus(dialog);
    if (focus && IsPushButton(focus) && Usable(focus)) {
        Click(focus);
        return true;
    }
    HWND button = DefaultButton(dialog);
    if (!button) {
        SendMessageW(dialog, WM_COMMAND, MakeWParam(IDOK, BN_CLICKED), 0);
    } else {
        Click(button);
    }
    return true;
}

bool ArrowKey(HWND dialog, WPARAM key) {
    HWND focus = GetFocus(dialog);
    if (!focus || WantsArrows(focus)) return false;
    bool previous = key == VK_LEFT || key == VK_UP;
    HWND next = GetNextDlgGroupItem(dialog, focus, previous);
    if (!next || next == focus) return true;
    SetFocus(next);
    if (IsAutoRadio(next)) Click(next);
    return true;
}

bool KeyDown(HWND dialog, const MSG& message) {
    bool control = GetKeyState(static_cast<int>(VK_CONTROL)) < 0;
    switch (message.wParam) {
        case VK_TAB: {
            if (control) return false;
            bool previous = GetKeyState(static_cast<int>(VK_SHIFT)) < 0;
            HWND focus = GetFocus(dialog);
            std::vector<HWND> controls = DialogControls(dialog);
            if (std::find(controls.begin(), controls.end(), focus) == controls.end())
                focus = nullptr;
            if (HWND next = GetNextDlgTabItem(dialog, focus, previous)) FocusDialogControl(next);
            return true;
        }
        case VK_RETURN:
            return EnterKey(dialog);
        case VK_ESCAPE:
            SendMessageW(dialog, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            return true;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            return ArrowKey(dialog, message.wParam);
        default:
            return false;
    }
}

}  // namespace

std::vector<HWND> DialogControls(HWND dialog) {
    std::vector<HWND> controls;
    Collect(dialog, controls, Usable);
    return controls;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous) {
    std::vector<HWND> controls = DialogControls(dialog);
    if (previous) std::reverse(controls.begin(), controls.end());
    // From the control's place (a control that is no tab stop itself, like
    // the second radio button of a group, has one too) to the next stop.
    if (controls.empty()) return nullptr;
    auto at = std::find(controls.begin(), controls.end(), control);
    // No control (or one not in the dialog): the search starts at the first.
    std::size_t start = at == controls.end() ? controls.size() - 1
                                             : static_cast<std::size_t>(at - controls.begin());
    for (std::size_t i = 1; i <= controls.size(); ++i) {
        HWND next = controls[(start + i) % controls.size()];
        if (IsTabStop(next)) return next;
    }
    return nullptr;
}

HWND GetNextDlgGroupItem(HWND, HWND control, bool previous) {
    std::vector<HWND> group;
    for (HWND member : GroupOf(control))
        if (member == control || Usable(member)) group.push_back(member);
    if (previous) std::reverse(group.begin(), group.end());
    auto at = std::find(group.begin(), group.end(), control);
    if (at == group.end()) return control;
    if (++at == group.end()) return group.front();
    return *at;
}

HWND DefaultButton(HWND dialog) {
    std::vector<HWND> controls;
    CollectShown(dialog, controls);
    for (HWND control : controls) {
        if (GetClassNameW(control) == u"BUTTON" &&
            (GetWindowStyle(control) & kButtonKindMask) == kDefaultPushButton)
            return control;
    }
    return GetDlgItem(dialog, IDOK);
}

void FocusDialogControl(HWND control) {
    if (IsAutoRadio(control)) control = CheckedRadioOfGroup(control);
    SetFocus(control);
}

bool IsDialogMessageW(HWND dialog, const MSG& message) {
    if (!IsWindow(dialog)) return false;
    switch (message.message) {
        case WM_KEYDOWN:
            return KeyDown(dialog, message);
        case WM_SYSCHAR:
            Mnemonic(dialog, static_cast<char16_t>(message.wParam));
            return true;
        default:
            return false;
    }
}
