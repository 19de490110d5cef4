/*
 * Creates the message dialog as the thread's main window, publishes its handle through an atomic
 * so that other threads can ask for it, and destroys the dialog when the thread ends.
 */
#include "monitor/msg_dlg_thread.h"

HWND CMsgDlgThread::GetDialogWindow() const {
    HWND window = dialogWindow_.load();
    // IsWindow filters out a handle whose window was destroyed before ExitInstance cleared it.
    return window && IsWindow(window) ? window : nullptr;
}

BOOL CMsgDlgThread::InitInstance() {
    auto dialog = std::unique_ptr<CMsgDlg>(new (std::nothrow) CMsgDlg(cancelEvent_));
    if (!dialog || !dialog->Create(GetDesktopWindow())) return kFalse;
    // From here the dialog deletes itself once its window is gone.
    dialog_ = static_cast<CMsgDlg*>(Window::Adopt(std::move(dialog)));
    SetMainWindow(dialog_);
    dialogWindow_ = dialog_->GetSafeHwnd();
    return kTrue;
}

int CMsgDlgThread::ExitInstance() {
    if (dialog_) {
        dialogWindow_ = nullptr;
        dialog_->DestroyWindow();
        dialog_ = nullptr;
    }
    return UserInterfaceThread::ExitInstance();
}
