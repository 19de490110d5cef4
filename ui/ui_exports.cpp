// The symbols libSVR47NU.so exports: the seven entry points of the printer
// interface driver and the table of the resources compiled into it. Loading
// the library does DllMain's work: it records its own module.
#include "common/package_version.h"
#include "ui/driver_interface.h"
#include "ui/ui_module.h"
#include "ui/ui_resources.h"

SVR47_PACKAGE_VERSION_RECORD();

#define SVR47_EXPORT extern "C" __attribute__((visibility("default")))

SVR47_EXPORT const ResourceTable* SVR47ResourceTable() {
    return UiResourceTable();
}

SVR47_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info) {
    return UiDevQueryPrintEx(info);
}

SVR47_EXPORT BOOL DrvConvertDevMode(const WCHAR* printerName, const DEVMODEW* in, DEVMODEW* out,
                                    LONG* needed, DWORD mode) {
    return UiConvertDevMode(printerName, in, out, needed, mode);
}

SVR47_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, const WCHAR* deviceName, WORD capability,
                                         void* output, const DEVMODEW* devMode) {
    return UiDeviceCapabilities(printer, deviceName, capability, output, devMode);
}

SVR47_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
    return UiDevicePropertySheets(info, lParam);
}

SVR47_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
    return UiDocumentPropertySheets(info, lParam);
}

SVR47_EXPORT BOOL DrvDriverEvent(DWORD event, DWORD level, const BYTE* driverInfo, LPARAM lParam) {
    return UiDriverEvent(event, level, driverInfo, lParam);
}

SVR47_EXPORT BOOL DrvPrinterEvent(const WCHAR* printerName, int event, DWORD flags, LPARAM lParam) {
    return UiPrinterEvent(printerName, event, flags, lParam);
}

namespace {

// The module of this library, taken when the loader runs it.
[[gnu::constructor]] void AttachLibrary() {
    UiDllMain(ModuleFromAddress(reinterpret_cast<const void*>(&SVR47ResourceTable)),
              DLL_PROCESS_ATTACH, nullptr);
}

}  // namespace
