/*
 * Connects dialog windows to C++ objects and turns their messages into virtual calls. On
 * WM_INITDIALOG a static procedure stores the object pointer in the window's user data; later
 * messages fetch it there and go to WindowProc, which calls the matching operation. Modal dialogs
 * and property pages differ in how that pointer arrives, so each has its own procedure. Pages also
 * report changes and applied settings to their sheet.
 */
#include "ui/pd_dialog.h"

#include "ui/pd_sheet.h"
#include "ui/ui_ids.h"
#include "ui/ui_module.h"

namespace {

// The process-wide instance modal dialogs load their templates from.
HMODULE dialogInstance = nullptr;

// Null until WM_INITDIALOG has stored the pointer, so both procedures check it.
PDDialog* Attached(HWND hwnd) {
    return reinterpret_cast<PDDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace

// A non-null instance stays in force for later modal dialogs of the process, not just for this
// object.
PDDialog::PDDialog(HMODULE instance) : procedure_(&PDDialog::PDDialogProc) {
    if (instance) dialogInstance = instance;
}

BOOL PDDialog::DataExchange(BOOL) {
    return kTrue;
}

BOOL PDDialog::OnInitDialog() {
    return kTrue;
}

void PDDialog::OnPaint() {
    PAINTSTRUCT paint;
    PDDC dc;
    dc.SetHandle(BeginPaint(hwnd_, &paint));
    OnDraw(dc);
    EndPaint(hwnd_, &paint);
}

void PDDialog::OnDraw(PDDC&) {}

BOOL PDDialog::OnCommand(WPARAM wParam, LPARAM) {
    if (LoWord(wParam) == IDOK && HiWord(wParam) == BN_CLICKED) {
        OnOK();
        return kTrue;
    }
    if (LoWord(wParam) == IDCANCEL && HiWord(wParam) == BN_CLICKED) {
        OnCancel();
        return kTrue;
    }
    return kFalse;
}

BOOL PDDialog::OnNotify(int, NMHDR* header, LRESULT* result) {
    *result = 0;
    switch (header->code) {
        // No DataExchange happens here: OnApply uses the values read at the last PSN_KILLACTIVE.
        case PSN_APPLY:
            *result = OnApply();
            return kTrue;
        case PSN_KILLACTIVE:
            // The controls are read first, so that OnKillActive judges current values.
            DataExchange(kTrue);
            *result = OnKillActive();
            return kTrue;
        case PSN_SETACTIVE:
            DataExchange(kTrue);
            // The page always accepts activation.
            OnSetActive();
            return kTrue;
        default:
            return kFalse;
    }
}

BOOL PDDialog::OnKillActive() {
    return kFalse;
}

BOOL PDDialog::OnApply() {
    return kFalse;
}

void PDDialog::OnOK() {
    EndDialog(hwnd_, IDOK);
}

void PDDialog::OnCancel() {
    EndDialog(hwnd_, IDCANCEL);
}

BOOL PDDialog::OnSetActive() {
    return kFalse;
}

LRESULT PDDialog::DoModal(HWND parent) {
    HMODULE instance = dialogInstance ? dialogInstance : UiModule();
    // DialogBoxParamW returns only after the dialog has ended, so this object may live on the
    // caller's stack.
    return DialogBoxParamW(instance, dialogId_, parent, procedure_, reinterpret_cast<LPARAM>(this));
}

LRESULT PDDialog::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return 1;
        case WM_NOTIFY: {
            LRESULT result = 0;
            BOOL handled = OnNotify(static_cast<int>(wParam & 0xFFFFFFFF),
                                    reinterpret_cast<NMHDR*>(lParam), &result);
            // A dialog procedure's return value only says whether the message was handled. The
            // sheet reads the actual answer from DWLP_MSGRESULT.
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
            return handled;
        }
        case WM_INITDIALOG: {
            // OnInitDialog fills lists and ranges before DataExchange selects entries and sets
            // positions in them.
            BOOL result = OnInitDialog();
            DataExchange(kFalse);
            return result;
        }
        case WM_COMMAND:
            return OnCommand(wParam, lParam);
        default:
            return 0;
    }
}

LRESULT PDDialog::PDDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
        reinterpret_cast<PDDialog*>(lParam)->hwnd_ = hwnd;
    }
    PDDialog* dialog = Attached(hwnd);
    return dialog ? dialog->WindowProc(hwnd, message, wParam, lParam) : 0;
}

PDPropPage::PDPropPage() {
    procedure_ = &PDPropPage::PDPageProc;
}

LRESULT PDPropPage::PDPageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // For a page, lParam is the PROPSHEETPAGEW, and the object pointer is in that structure's own
    // lParam.
    if (message == WM_INITDIALOG) {
        auto* page = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, page->lParam);
        reinterpret_cast<PDPropPage*>(page->lParam)->hwnd_ = hwnd;
    }
    PDDialog* dialog = Attached(hwnd);
    return dialog ? dialog->WindowProc(hwnd, message, wParam, lParam) : 0;
}

void PDPropPage::Changed() const {
    SendMessageW(GetParent(hwnd_), PSM_CHANGED, reinterpret_cast<WPARAM>(hwnd_), 0);
}

void PDPropPage::ReportApplied() const {
    if (!sheet_ || !sheet_->comPropSheetFunction) return;
    sheet_->comPropSheetFunction(sheet_->comPropSheet, CPSFUNC_SET_RESULT, sheet_->PageHandle(this),
                                 CPSUI_OK);
}

// A page without a sheet counts as editable.
bool PDPropPage::Editable() const {
    return !sheet_ || sheet_->editable;
}

PDNullDialog::PDNullDialog() {
    dialogId_ = kDialogNoSetting;
}
