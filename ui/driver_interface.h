// The interface driver's entry points as the spooler, GDI and the common
// property sheet UI call them; libSVR47NU.so exports them under the names of
// the printer driver interface (ui_exports.cpp).
//
// A record whose model has no printer record in our tables (a foreign model
// index, or a printer that could not be opened or identified) is refused
// rather than answered from missing tables: DrvConvertDevMode and
// DevQueryPrintEx return FALSE with the last error set, DrvDeviceCapabilities
// returns -1 (GDI_ERROR).
#pragma once

#include "platform/spool/driver_ui.h"
#include "platform/window/common_ui.h"

BOOL UiDevQueryPrintEx(DEVQUERYPRINT_INFO* info);
BOOL UiConvertDevMode(const WCHAR* printerName, const DEVMODEW* in, DEVMODEW* out, LONG* needed,
                      DWORD mode);
DWORD UiDeviceCapabilities(HANDLE printer, const WCHAR* deviceName, WORD capability, void* output,
                           const DEVMODEW* devMode);
LONG UiDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam);
LONG UiDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam);
BOOL UiDriverEvent(DWORD event, DWORD level, const BYTE* driverInfo, LPARAM lParam);
BOOL UiPrinterEvent(const WCHAR* printerName, int event, DWORD flags, LPARAM lParam);
