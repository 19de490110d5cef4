/*
 * Starts and ends the status monitor. InitInstance claims the instance mutex, creates the hidden
 * frame and only then starts the watcher, whose parameter takes a copy of the frame's window
 * handle. The thread works on printerWatchParam_ through a plain pointer, so StopPrinterWatch
 * joins it before clearing the fields.
 */
#include "monitor/status_popup_app.h"

#include "monitor/main_frame.h"

CStatusPopupApp::CStatusPopupApp(Spooler& spooler, JobThreadProc jobThread) {
    printerWatchParam_.spooler = &spooler;
    printerWatchParam_.jobThread = jobThread;
}

CStatusPopupApp::~CStatusPopupApp() {
    StopPrinterWatch();
}

BOOL CStatusPopupApp::InitInstance() {
    instanceMutex_ = NamedMutex::Create(kInstanceMutexName);
    // An existing mutex still yields an object, so only the error code tells a second instance. It
    // is read at once, before another call can overwrite it.
    if (!instanceMutex_ || GetLastError() == ERROR_ALREADY_EXISTS) return kFalse;
    auto frame = std::unique_ptr<CMainFrame>(new (std::nothrow) CMainFrame);
    if (!frame || !frame->CreateHidden()) return kFalse;
    // The frame deletes itself once its window is gone.
    auto* mainFrame = static_cast<CMainFrame*>(Window::Adopt(std::move(frame)));
    SetMainWindow(mainFrame);
    ShowWindow(mainFrame->GetSafeHwnd(), SW_HIDE);
    UpdateWindow(mainFrame->GetSafeHwnd());
    if (StartPrinterWatch()) return kTrue;
    mainFrame->DestroyWindow();
    return kFalse;
}

int CStatusPopupApp::ExitInstance() {
    StopPrinterWatch();
    return Application::ExitInstance();
}

BOOL CStatusPopupApp::StartPrinterWatch() {
    if (watcherThread_) return kFalse;
    printerWatchParam_.stopEvent = Event::Create();
    if (!printerWatchParam_.stopEvent) return kFalse;
    Window* main = MainWindow();
    printerWatchParam_.mainWindow = main ? main->GetSafeHwnd() : nullptr;
    PrinterWatchParam* param = &printerWatchParam_;
    auto thread = Thread::Create([param] { return PrinterWatchThread(param); }, true);
    if (thread && thread->Resume()) {
        watcherThread_ = std::move(thread);
        return kTrue;
    }
    thread.reset();
    printerWatchParam_.stopEvent.reset();
    printerWatchParam_.mainWindow = nullptr;
    return kFalse;
}

BOOL CStatusPopupApp::StopPrinterWatch() {
    // Both ExitInstance and the destructor come here; the later call finds no thread and succeeds.
    if (!watcherThread_) return kTrue;
    printerWatchParam_.stopEvent->Set();
    WaitForSingleObject(*watcherThread_, INFINITE);
    watcherThread_.reset();
    printerWatchParam_.stopEvent.reset();
    printerWatchParam_.mainWindow = nullptr;
    return kTrue;
}
