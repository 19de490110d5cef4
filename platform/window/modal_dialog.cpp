/*
 * Runs a dialog on a message loop of its own and hands back the result once something calls
 * EndDialog. Creating the window brings WM_INITDIALOG to WindowProc, which prepares the combo
 * boxes and calls OnInitDialog; later, WindowProc passes commands on to the virtual handlers.
 * EndDialog just records the result and hides the window; the loop then notices ended_, and
 * DoModalIndirect enables the owner again and destroys the window. The caller's template must stay
 * alive for the whole run.
 */
#include "platform/window/modal_dialog.h"

#include <algorithm>

#include "platform/window/common_controls.h"
#include "platform/window/dialog_keys.h"
#include "platform/window/ui_trace.h"

namespace {

bool IsInputMessage(UINT message) {
    return IsKeyboardMessage(message) || message == WM_BUTTON_PRESS ||
           IsUserActionMessage(message) || (message >= WM_MOUSEMOVE && message <= WM_LBUTTONUP);
}

// Stops at the first window that isn't a child, so a popup owned by the dialog counts as its own
// top level.
HWND TopLevel(HWND hwnd) {
    while (hwnd && (GetWindowStyle(hwnd) & WS_CHILD) && GetParent(hwnd)) hwnd = GetParent(hwnd);
    return hwnd;
}

}  // namespace

ModalDialog::ModalDialog(DWORD templateId, HWND parent)
    : templateId_(templateId), parent_(parent) {}

ModalDialog::~ModalDialog() = default;

int ModalDialog::DoModal() {
    const DialogTemplate* dialog =
        FindDialogTemplate(InstanceModule(), templateId_, UserInterfaceLanguage());
    return dialog ? DoModalIndirect(*dialog, InstanceModule()) : -1;
}

int ModalDialog::DoModalIndirect(const DialogTemplate& dialog, HMODULE resources) {
    EnsureComboBoxClass();
    template_ = &dialog;
    // Reset before the window is made, because WM_INITDIALOG arrives during creation and its
    // handler may already call EndDialog.
    ended_ = false;
    result_ = -1;
    DialogTemplate hidden = dialog;
    hidden.style &= ~WS_VISIBLE;  // shown after WM_INITDIALOG unless it ended there
    // Remembers whether this call disabled the owner; an owner that was already disabled is left
    // so at the end.
    bool ownerDisabled = parent_ && IsWindowEnabled(parent_);
    if (ownerDisabled) EnableWindow(parent_, false);
    HWND hwnd = CreateDialogIndirectParamW(hidden, parent_, this, 0, resources);
    if (hwnd && !ended_ && (dialog.style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    while (hwnd && !ended_ && IsWindow(hwnd)) {
        MSG message;
        if (!GetMessageW(&message)) {
            // The loop of whoever runs below this dialog must see the quit too.
            PostQuitMessage(static_cast<int>(message.wParam));
            EndDialog(IDCANCEL);
            break;
        }
        // The loop also takes messages for the thread's other windows. Input for a disabled one is
        // dropped here, while its other messages, such as painting, still go through.
        HWND top = TopLevel(message.hwnd);
        if (IsInputMessage(message.message) && top && !IsWindowEnabled(top)) {
            if (UiTraceEnabled())
                UiTrace("hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(message.hwnd)) +
                        " input ignored");
            continue;
        }
        if (BelongsToDialog(message.hwnd) &&
            (PreTranslateMessage(message) || IsDialogMessageW(hwnd_, message))) {
            continue;
        }
        DispatchMessageW(message);
    }
    if (ownerDisabled) EnableWindow(parent_, true);
    if (hwnd && IsWindow(hwnd)) ::DestroyWindow(hwnd);
    template_ = nullptr;
    // A window destroyed without EndDialog leaves the starting -1, the same value as a failed
    // creation.
    return hwnd ? result_ : -1;
}

void ModalDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

BOOL ModalDialog::PreTranslateMessage(MSG&) {
    return kFalse;
}

BOOL ModalDialog::OnInitDialog() {
    DoDataExchange();
    return kTrue;
}

void ModalDialog::OnOK() {
    EndDialog(IDOK);
}

void ModalDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void ModalDialog::OnCommand(WORD, WORD) {}

void ModalDialog::OnSysCommand(UINT id, LPARAM) {
    // The system keeps the low four bits of the ID for itself, so 0xF063 also counts as SC_CLOSE
    // (0xF060).
    if ((id & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void ModalDialog::OnEndSession(bool ending) {
    if (!ending) return;
    EndDialog(IDCANCEL);
    // This dialog's loop already stops at ended_, so the quit is left for the loop running below
    // it.
    PostQuitMessage(0);
}

LRESULT ModalDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            // Done before OnInitDialog so that the data exchange there finds working combo boxes.
            for (WORD i = 0; template_ && i < template_->itemCount; ++i) {
                const DialogItemTemplate& item = template_->items[i];
                if (item.className && std::u16string_view(item.className) == u"COMBOBOX")
                    AttachComboBox(GetDlgItem(hwnd_, item.id));
            }
            BOOL focusFirst = OnInitDialog();
            // The focus is left alone when OnInitDialog has already set it or has ended the
            // dialog.
            if (focusFirst && !ended_ && !GetFocus(hwnd_)) {
                if (HWND first = GetNextDlgTabItem(hwnd_, nullptr, false))
                    FocusDialogControl(first);
            }
            return focusFirst;
        }
        case WM_COMMAND:
            if (LoWord(wParam) == IDOK) {
                OnOK();
            } else if (LoWord(wParam) == IDCANCEL) {
                OnCancel();
            } else {
                OnCommand(LoWord(wParam), HiWord(wParam));
            }
            return 0;
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<UINT>(wParam), lParam);
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(OnQueryDragIcon());
        case WM_DESTROY:
            ForgetSystemMenu(hwnd_);
            return 0;
        default:
            return Window::WindowProc(message, wParam, lParam);
    }
}

bool ModalDialog::BelongsToDialog(HWND hwnd) const {
    return hwnd_ && hwnd && TopLevel(hwnd) == hwnd_;
}
