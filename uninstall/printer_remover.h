// The engine that removes a model's package: its printers and driver, the
// language monitor and its registry key, the driver files, the system's
// copies of the package's INF file, and the driver's install folder. Every
// operation returns true for success; a failure leaves its error as the
// thread's last error where the platform set one. Names compare
// case-insensitively.
#pragma once

#include <string>

#include "platform/win_types.h"
#include "uninstall/model_table.h"

// How the last run ended.
inline constexpr DWORD kRunSucceeded = 0;
inline constexpr DWORD kRunFailed = 1;  // also while a run is in progress
inline constexpr DWORD kRunJobsQueued = 2;

// The restart the uninstaller offers: reboot, for an application's reason.
inline constexpr UINT kRestartFlags = 2;
inline constexpr DWORD kRestartReason = 4;

class CPrinterRemover {
  public:
    explicit CPrinterRemover(const ModelEntry* table = BuiltInModelTable());

    // The kind of system this runs on: 1 to 5 for the 9x family, 7 for
    // Windows 2000, 8 for the other NT versions, 0 when unknown.
    int GetOsKind() const;
    // Runs every step for the model; stops at the first that fails. Steps
    // done stay done.
    bool Uninstall(int model);

    bool CheckQueuedJobs(int model);
    bool DeletePrintersAndDriver(int model);
    bool DeleteLanguageMonitor(int model);
    bool DeleteMonitorKey(int model);
    bool DeleteDriverFiles(int model);
    bool DeleteInfFiles(int model);
    // `folder` ends with '\'. Deletes its content (and itself with
    // `removeFolder`); a missing folder is no failure. Links, `folder`
    // itself included, are removed, never followed.
    bool DeleteTree(const std::string& folder, bool removeFolder);
    // Deletes a file, or schedules it for deletion at the next restart when
    // it is in use.
    bool DeleteFileOrSchedule(const std::string& path);
    bool RemoveLink(const std::string& path);
    bool InfMatches(int model, const std::string& infPath) const;
    bool GetDriverName(int model, std::string& name) const;
    bool FindPrinterOfDriver(std::string& printer, const std::string& driver) const;
    bool RestartWindows(UINT flags, DWORD reason) const;

    bool Changed() const { return changed_ != 0; }
    int ModelCount() const { return modelCount_; }
    // Empty for an index out of range.
    std::string ModelName(int model) const;
    DWORD FailureKind() const { return failureKind_; }

  private:
    const ModelEntry* Entry(int model) const;
    void MarkChanged() { changed_ = 1; }

    const ModelEntry* table_;
    DWORD changed_ = 0;
    int modelCount_ = 0;
    DWORD failureKind_ = kRunSucceeded;
};
