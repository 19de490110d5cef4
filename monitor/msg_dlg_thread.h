// The user-interface thread of one job's status message: it creates the
// message dialog and runs its message loop until WM_QUIT.
#pragma once

#include <atomic>

#include "monitor/msg_dlg.h"

class CMsgDlgThread : public UserInterfaceThread {
  public:
    // Set before the thread is resumed; the event stays the poller's.
    void SetCancelEvent(Event* cancelEvent) { cancelEvent_ = cancelEvent; }
    // The dialog's window, or null while there is none (any thread may ask).
    HWND GetDialogWindow() const;

    BOOL InitInstance() override;
    int ExitInstance() override;

  private:
    CMsgDlg* dialog_ = nullptr;
    Event* cancelEvent_ = nullptr;
    std::atomic<HWND> dialogWindow_{nullptr};
};
