// DrvConvertDevMode.
#include "common/devmode_holder.h"
#include "common/resources.h"
#include "platform/system/last_error.h"
#include "ui/driver_interface.h"
#include "ui/ui_module.h"

// The caller gives its buffer size in needed. If that is below kDevModeSize, the required size is
// written back and the call fails with ERROR_INSUFFICIENT_BUFFER, so a first call with 0 learns
// the size.
BOOL UiConvertDevMode(const WCHAR* printerName, const DEVMODEW* in, DEVMODEW* out, LONG* needed,
                      DWORD mode) {
    if (!needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    if (static_cast<DWORD>(*needed) < kDevModeSize) {
        *needed = static_cast<LONG>(kDevModeSize);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kFalse;
    }
    PDDevModeHolder holder(UiModule(), printerName);
    // A printer that cannot be read or identified has no tables to convert by.
    bool loaded = holder.LoadDefaults();
    PDResPrinter model(holder.Record() ? holder.Record()->modelIndex : -1, UiModule());
    bool usable = loaded && model.Info();
    switch (mode) {
        case CDM_CONVERT:
            if (!in || !out) break;
            if (!usable) {
                SetLastError(ERROR_INVALID_PRINTER_NAME);
                return kFalse;
            }
            // The holder already contains the printer's defaults, so the settings from in are
            // merged into them before the record is copied to out.
            holder.Merge(in);
            holder.CopyOut(out);
            return kTrue;
        case CDM_CONVERT351:
        case CDM_DRIVER_DEFAULT:
            if (!out) break;
            if (!usable) {
                SetLastError(ERROR_INVALID_PRINTER_NAME);
                return kFalse;
            }
            holder.CopyOut(out);
            return kTrue;
        // An unknown mode succeeds without writing to out, even if the printer was not usable.
        default:
            return kTrue;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return kFalse;
}
