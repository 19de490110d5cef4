// The status monitor's application: one instance per session, a hidden main
// window and the printer watcher thread.
#pragma once

#include <memory>

#include "monitor/printer_watcher.h"
#include "platform/sync/named_mutex.h"
#include "platform/window/framework.h"

inline constexpr char16_t kInstanceMutexName[] = u"Message UI Application for SVR47D";

class CStatusPopupApp : public Application {
  public:
    // `spooler` must outlive the application; `jobThread` runs each job watch.
    CStatusPopupApp(Spooler& spooler, JobThreadProc jobThread);
    ~CStatusPopupApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL StartPrinterWatch();
    BOOL StopPrinterWatch();

    PrinterWatchParam& WatchParam() { return printerWatchParam_; }
    bool WatcherRunning() const { return watcherThread_ != nullptr; }

  private:
    std::unique_ptr<NamedMutex> instanceMutex_;
    std::unique_ptr<Thread> watcherThread_;
    PrinterWatchParam printerWatchParam_;
};
