/*
 * Lets the user pick a model, runs the remover on it and turns the outcome into a message box or a
 * restart question. OnInitDialog fills the list from the remover's model table, OnOK passes the
 * chosen entry's index to Uninstall, and ShowResult reads the state that run left in the same
 * remover. That remover lives as long as the dialog, so its changed flag carries over from one run
 * to the next.
 */
#include "uninstall/uninstall_dialog.h"

#include "platform/text/utf16.h"
#include "platform/window/message_box.h"
#include "uninstall/about_dialog.h"
#include "uninstall/os_kind.h"
#include "uninstall/program_texts.h"
#include "uninstall/uninstall_resources.h"

CUninstallDlg::CUninstallDlg(HWND parent)
    : ModalDialog(kDialogUninstall, parent), icon_(LoadIconW(InstanceModule(), kIconProgram)) {}

void CUninstallDlg::DoDataExchange() {
    exitButton_.Bind(hwnd_, IDCANCEL);
    uninstallButton_.Bind(hwnd_, IDOK);
    modelList_.Bind(hwnd_, kControlModelList);
}

BOOL CUninstallDlg::OnInitDialog() {
    ModalDialog::OnInitDialog();
    std::u16string about = ProgramText(kStringAboutItem);
    if (!about.empty()) {
        HMENU menu = GetSystemMenu(hwnd_, kFalse);
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kCommandAbout, about.c_str());
    }
    int kind = remover_.GetOsKind();
    if (kind != kOsWindows2000 && kind != kOsWindowsNt) {
        ShowProgramMessage(hwnd_, kStringOsNotSupported, MB_OK | MB_ICONSTOP);
        // Returns before the list is filled, so no model can be selected on an unsupported system.
        EndDialog(0);
        return kTrue;
    }
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    modelList_.ResetContent();
    for (int i = 0; i < remover_.ModelCount(); ++i) {
        int item = modelList_.AddString(Utf8ToUtf16(remover_.ModelName(i)));
        // The item carries its table index, so OnOK does not depend on the position an entry has
        // in the list.
        modelList_.SetItemData(item, i);
    }
    modelList_.SetCurSel(0);
    return kTrue;
}

BOOL CUninstallDlg::PreTranslateMessage(MSG& message) {
    if (message.message == WM_KEYDOWN) {
        switch (message.wParam) {
            case VK_RETURN: {
                // Only the button with the focus acts on Enter: the dialog has
                // no default action that a stray Enter could start.
                HWND focus = GetFocus(hwnd_);
                if (focus && focus == exitButton_.GetSafeHwnd()) {
                    OnCancel();
                } else if (focus && focus == uninstallButton_.GetSafeHwnd()) {
                    OnOK();
                }
                // Enter is swallowed even when neither button has the focus. The template marks
                // Uninstall as the default button, so the standard handling could start it from
                // the model list.
                return kTrue;
            }
            case VK_ESCAPE:
            case VK_F1:
                return kTrue;
            default:
                break;
        }
    }
    // F10 arrives as WM_SYSKEYDOWN, so the switch above does not see it. Swallowing it keeps it
    // from activating the menu.
    if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F10) return kTrue;
    return ModalDialog::PreTranslateMessage(message);
}

void CUninstallDlg::OnOK() {
    int selected = modelList_.GetCurSel();
    if (selected == static_cast<int>(CB_ERR)) return;
    auto model = static_cast<int>(modelList_.GetItemData(selected));
    ShowResult(remover_.Uninstall(model));
}

void CUninstallDlg::ShowResult(bool succeeded) {
    if (!succeeded) {
        DWORD text = remover_.FailureKind() == kRunJobsQueued ? kStringJobsQueued : kStringFailed;
        ShowProgramMessage(hwnd_, text, MB_OK | MB_ICONINFORMATION);
    } else if (!remover_.Changed()) {
        ShowProgramMessage(hwnd_, kStringCompleted, MB_OK | MB_ICONINFORMATION);
    } else if (ShowProgramMessage(hwnd_, kStringCompletedRestart, MB_YESNO | MB_ICONQUESTION) ==
               IDYES) {
        remover_.RestartWindows(kRestartFlags, kRestartReason);  // a failure is silent
    }
}

void CUninstallDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // Windows uses the low four bits of a system command internally, so they are masked off.
    // kCommandAbout must have them clear, or it could never match.
    if ((id & 0xFFF0) == kCommandAbout) {
        CAboutDlg about(hwnd_);
        about.DoModal();
        return;
    }
    ModalDialog::OnSysCommand(id, lParam);
}

void CUninstallDlg::OnPaint() {
    if (!IsIconic(hwnd_)) return;
    RECT client;
    GetClientRect(hwnd_, &client);
    // Centres the icon, rounding up: in a client area 37 wide, a 32 pixel icon starts at (37 - 32
    // + 1) / 2 = 3.
    DrawIcon(hwnd_, (client.right - client.left - kIconSize + 1) / 2,
             (client.bottom - client.top - kIconSize + 1) / 2, icon_);
}
