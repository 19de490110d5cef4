// DrvDriverEvent and DrvPrinterEvent.
#include <string>

#include "platform/registry/registry.h"
#include "platform/system/last_error.h"
#include "platform/text/utf16.h"
#include "ui/driver_interface.h"

namespace {

constexpr const char* kAutostartKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
};
constexpr int kFirstPrinterEvent = 1;
constexpr int kLastPrinterEvent = 6;

// The level tells which layout the bytes have. A missing record or a level outside 1 to 3 gives
// null, which the caller takes as nothing to remove.
const WCHAR* DriverName(DWORD level, const BYTE* info) {
    if (!info) return nullptr;
    switch (level) {
        case 1:
            return reinterpret_cast<const DRIVER_INFO_1W*>(info)->pName;
        case 2:
            return reinterpret_cast<const DRIVER_INFO_2W*>(info)->pName;
        case 3:
            return reinterpret_cast<const DRIVER_INFO_3W*>(info)->pName;
        default:
            return nullptr;
    }
}

}  // namespace

BOOL UiDriverEvent(DWORD event, DWORD level, const BYTE* driverInfo, LPARAM) {
    if (event != DRIVER_EVENT_DELETE) return kTrue;
    const WCHAR* name = DriverName(level, driverInfo);
    // Only the value named after the driver goes; an empty name names nothing
    // (it would be the key's default value).
    if (!name || !*name) return kTrue;
    std::string value = Utf16ToUtf8(name);
    for (const char* path : kAutostartKeys) {
        HKEY key = nullptr;
        // A key that cannot be opened is skipped so that the other one is still tried. The result
        // of the deletion is not looked at, so a missing value is no failure.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != 0) continue;
        RegDeleteValueA(key, value.c_str());
        RegCloseKey(key);
    }
    return kTrue;
}

// Events 1 to 6 are acknowledged without further work, while 0 or 7 gives false. The last error is
// cleared so that no older code is left beside the success.
BOOL UiPrinterEvent(const WCHAR*, int event, DWORD, LPARAM) {
    if (event < kFirstPrinterEvent || event > kLastPrinterEvent) return kFalse;
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}
