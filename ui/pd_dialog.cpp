#include "ui/pd_dialog.h"

#include "platform/window/string_resource.h"
#include "ui/adjust_templates.h"

namespace {
HMODULE driverModule = nullptr;
}

HMODULE DriverModule() {
    return driverModule;
}
void SetDriverModule(HMODULE module) {
    driverModule = module;
}
std::u16string LoadDriverString(int id) {
    return LoadStringW(driverModule, static_cast<DWORD>(id), UserInterfaceLanguage()).value_or(u"");
}
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

PDDialog::PDDialog() : procedure(PDDialogProc) {}
BOOL PDDialog::DataExchange(BOOL) {
    return 1;
}
BOOL PDDialog::OnInitDialog() {
    return 1;
}
void PDDialog::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    OnDraw(dc);
    EndPaint(window, &paint);
}
void PDDialog::OnDraw(HDC) {}
BOOL PDDialog::OnCommand(WPARAM wParam, LPARAM) {
    if (wParam == IDOK) {
        OnOK();
        return 1;
    }
    if (wParam == IDCANCEL) {
        OnCancel();
        return 1;
    }
    return 0;
}
BOOL PDDialog::OnNotify(int, NMHDR* header, LRESULT* result) {
    *result = 0;
    switch (header->code) {
        case PSN_APPLY:
            *result = OnApply();
            return 1;
        case PSN_KILLACTIVE:
            DataExchange(1);
            *result = OnKillActive();
            return 1;
        case PSN_SETACTIVE:
            DataExchange(1);
            OnSetActive();
            return 1;
        default:
            return 0;
    }
}
BOOL PDDialog::OnKillActive() {
    return 0;
}
BOOL PDDialog::OnApply() {
    return 0;
}
void PDDialog::OnOK() {
    EndDialog(window, IDOK);
}
void PDDialog::OnCancel() {
    EndDialog(window, IDCANCEL);
}
BOOL PDDialog::OnSetActive() {
    return 0;
}
LRESULT PDDialog::DoModal(HWND parent) {
    const DialogTemplate* dialog = AdjustDialogTemplate(dialogId, UserInterfaceLanguage());
    if (!dialog) return -1;
    return DialogBoxIndirectParamW(DriverModule(), *dialog, parent, procedure,
                                   reinterpret_cast<LPARAM>(this));
}
LRESULT PDDialog::WindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return 1;
        case WM_NOTIFY: {
            LRESULT result = 0;
            BOOL r = OnNotify(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), &result);
            SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
            return r;
        }
        case WM_INITDIALOG: {
            BOOL r = OnInitDialog();
            DataExchange(0);
            return r;
        }
        case WM_COMMAND:
            return OnCommand(wParam, lParam);
        default:
            return 0;
    }
}

PDPropPage::PDPropPage() {
    procedure = PDPageProc;
}

LRESULT PDDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        reinterpret_cast<PDDialog*>(lParam)->window = hwnd;
    }
    auto* dialog = reinterpret_cast<PDDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    return dialog ? dialog->WindowProc(hwnd, message, wParam, lParam) : 0;
}

LRESULT PDPageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* page = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, page->lParam);
        reinterpret_cast<PDDialog*>(page->lParam)->window = hwnd;
    }
    auto* dialog = reinterpret_cast<PDDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    return dialog ? dialog->WindowProc(hwnd, message, wParam, lParam) : 0;
}
