// The interface library as the spooler and GDI use it from a host program:
// loaded from the driver folder, its entry points taken by name, and a
// printer of the model in an in-memory spooler to ask it about.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/module/module.h"
#include "platform/spool/driver_ui.h"
#include "platform/spool/scoped_spooler.h"

struct InterfaceEntryPoints {
    BOOL (*devQueryPrintEx)(DEVQUERYPRINT_INFO*) = nullptr;
    DWORD (*deviceCapabilities)(HANDLE, const WCHAR*, WORD, void*, const DEVMODEW*) = nullptr;
};

class InterfaceLibrary {
  public:
    // Null with a message naming the file when it cannot be loaded.
    static std::unique_ptr<InterfaceLibrary> Load(const std::filesystem::path& libraryOrFolder,
                                                  std::string& error);
    InterfaceLibrary() = default;
    ~InterfaceLibrary();
    InterfaceLibrary(const InterfaceLibrary&) = delete;
    InterfaceLibrary& operator=(const InterfaceLibrary&) = delete;

    const InterfaceEntryPoints& EntryPoints() const { return entryPoints_; }

  private:
    HMODULE module_ = nullptr;
    InterfaceEntryPoints entryPoints_;
};

// A printer "SVR47D" of the model in memory, open, the current spooler
// while the scope lives.
std::unique_ptr<ScopedSpooler> OpenModelPrinter();

// The interface driver's verdict on a job's record, asked as the spooler asks
// it before a job prints: true when the job may print, else false with the
// driver's message.
bool DriverAcceptsJob(const InterfaceLibrary& library, const DEVMODEW* record,
                      std::string& message);
