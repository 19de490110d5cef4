// The remover's registry step: the language monitor's key under the
// spooler's monitors.
#include <string>

#include "platform/registry/registry.h"
#include "uninstall/printer_remover.h"

namespace {

constexpr char kMonitorsKey[] = "System\\CurrentControlSet\\Control\\Print\\Monitors";
constexpr DWORD kSubkeyNameSize = 50;

class KeyHolder {
  public:
    ~KeyHolder() {
        if (key) RegCloseKey(key);
    }
    HKEY key = nullptr;
};

}  // namespace

bool CPrinterRemover::DeleteMonitorKey(int model) {
    const ModelEntry* entry = Entry(model);
    if (!entry) return false;
    std::string monitor =
        entry->model->languageMonitor.value ? entry->model->languageMonitor.value : "";
    {
        KeyHolder own;
        std::string path = std::string(kMonitorsKey) + "\\" + monitor;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &own.key) ==
            ERROR_SUCCESS) {
            // Subkey 0 again after each deletion; a subkey that cannot be
            // deleted ends the loop (the key's own deletion then fails).
            char name[kSubkeyNameSize];
            while (RegEnumKeyA(own.key, 0, name, kSubkeyNameSize) == ERROR_SUCCESS) {
                if (RegDeleteKeyA(own.key, name) != ERROR_SUCCESS) break;
            }
        }
    }
    KeyHolder monitors;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMonitorsKey, 0, KEY_ALL_ACCESS, &monitors.key) !=
        ERROR_SUCCESS) {
        return true;
    }
    LONG result = RegDeleteKeyA(monitors.key, monitor.c_str());
    if (result == ERROR_SUCCESS) {
        MarkChanged();
        return true;
    }
    SetLastError(static_cast<DWORD>(result));
    return result == static_cast<LONG>(ERROR_FILE_NOT_FOUND);
}
