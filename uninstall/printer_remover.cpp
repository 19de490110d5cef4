// The remover's run, its model table and the restart it offers.
#include "uninstall/printer_remover.h"

#include <memory>

#include "platform/files/file_api.h"
#include "platform/system/shutdown.h"
#include "platform/text/ascii_case.h"
#include "uninstall/os_kind.h"

namespace {

// Closes the token on every way out of RestartWindows, early failures included.
class TokenHolder {
  public:
    ~TokenHolder() {
        if (token) CloseTokenHandle(token);
    }
    HANDLE token = nullptr;
};

}  // namespace

// Counts entries up to the null model. A null table counts as empty, so Entry then refuses every
// index.
CPrinterRemover::CPrinterRemover(const ModelEntry* table) : table_(table) {
    while (table_ && table_[modelCount_].model) ++modelCount_;
}

const ModelEntry* CPrinterRemover::Entry(int model) const {
    return model >= 0 && model < modelCount_ ? &table_[model] : nullptr;
}

std::string CPrinterRemover::ModelName(int model) const {
    const ModelEntry* entry = Entry(model);
    return entry && entry->model->title.value ? entry->model->title.value : "";
}

int CPrinterRemover::GetOsKind() const {
    return CurrentOsKind();
}

bool CPrinterRemover::Uninstall(int model) {
    // Set before the first check, so an early return, even for a bad index, reads as a failure.
    failureKind_ = kRunFailed;
    const ModelEntry* entry = Entry(model);
    if (!entry) return false;
    // The order matters: queued jobs are checked before anything is deleted, and the first false
    // skips the remaining steps.
    if (!CheckQueuedJobs(model) || !DeletePrintersAndDriver(model) ||
        !DeleteLanguageMonitor(model) || !DeleteMonitorKey(model) || !DeleteDriverFiles(model) ||
        !DeleteInfFiles(model)) {
        return false;
    }
    const char* installFolder = entry->model->installFolder.value;
    // An empty folder value must not get through: the path below would then be the Windows folder
    // itself, and DeleteTree would remove it.
    if (GetOsKind() == kOsWindowsNt && installFolder && *installFolder) {
        char windows[MAX_PATH];
        UINT length = GetWindowsDirectoryA(windows, sizeof windows);
        // For a buffer that is too small the call returns the size it needs, so a length this
        // large means there is no usable path.
        if (length == 0 || length >= sizeof windows) return false;
        if (!DeleteTree(std::string(windows) + "\\" + installFolder + "\\", true)) return false;
    }
    failureKind_ = kRunSucceeded;
    return true;
}

// The first row in the driver section decides. Its key is copied without quotes, so "TREMONTANE
// SVR47D" in quotes becomes the bare name.
bool CPrinterRemover::GetDriverName(int model, std::string& name) const {
    name.clear();
    const ModelEntry* entry = Entry(model);
    const char* section = entry ? entry->model->driverSection.value : nullptr;
    if (!section) return false;
    for (const InfKeyRow* row = entry->rows; row && row->section; ++row) {
        if (!AsciiEqualNoCase(row->section, section)) continue;
        for (const char* c = row->key; c && *c; ++c) {
            if (*c != '"') name += *c;
        }
        return true;
    }
    return false;
}

// Shutting down needs a privilege that is normally disabled in the process token, so it is enabled
// before the restart is requested.
bool CPrinterRemover::RestartWindows(UINT flags, DWORD reason) const {
    TokenHolder holder;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                          &holder.token)) {
        return false;
    }
    TOKEN_PRIVILEGES privileges{};
    if (!LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
        return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Success with ERROR_NOT_ALL_ASSIGNED means the token lacks the privilege.
    if (!AdjustTokenPrivileges(holder.token, kFalse, &privileges, 0, nullptr, nullptr) ||
        GetLastError() != ERROR_SUCCESS) {
        return false;
    }
    return ExitWindowsEx(flags, reason);
}
