#include "monitor/main_frame.h"

bool CMainFrame::RegisterWindowClass() {
    WNDCLASSW existing;
    if (GetClassInfoW(kMainWindowClass, &existing)) return true;
    WNDCLASSW windowClass{CS_BYTEALIGNWINDOW, 0, 0, nullptr, 1, nullptr, kMainWindowClass};
    return RegisterClassW(windowClass) != 0;
}

bool CMainFrame::CreateHidden() {
    constexpr DWORD kStyle = WS_MINIMIZE | WS_OVERLAPPEDWINDOW;
    return RegisterWindowClass() &&
           Create(kMainWindowClass, kMainWindowClass, kStyle, RECT{0, 0, 100, 100});
}

void CMainFrame::OnEndSession(bool ending) {
    // The framework's exit processing (which stops the printer watcher) runs
    // first, then the window goes, and with it the message loop.
    FrameWindow::OnEndSession(ending);
    if (ending) DestroyWindow();
}
