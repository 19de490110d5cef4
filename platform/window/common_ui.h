// The common property sheet UI of the printing system: it runs a driver's
// property sheet function (DrvDocumentPropertySheets,
// DrvDevicePropertySheets) and shows the pages the driver adds.
//
// The driver's function is called with these reasons, in this order:
// PROPSHEETUI_REASON_INIT (the driver adds its pages through the callback in
// pfnComPropSheet), PROPSHEETUI_REASON_GET_INFO_HEADER (lParam: the sheet's
// header), then the sheet runs; a page that calls CPSFUNC_SET_RESULT makes
// the common UI call PROPSHEETUI_REASON_SET_RESULT at once (lParam: a
// SETRESULT_INFO); last PROPSHEETUI_REASON_DESTROY (lParam: TRUE after OK).
// Each call is traced ("compstui reason=<n> result=<r>").
#pragma once

#include <functional>

#include "platform/window/property_sheet.h"

inline constexpr WORD PROPSHEETUI_REASON_INIT = 0;
inline constexpr WORD PROPSHEETUI_REASON_GET_INFO_HEADER = 1;
inline constexpr WORD PROPSHEETUI_REASON_DESTROY = 2;
inline constexpr WORD PROPSHEETUI_REASON_SET_RESULT = 3;

inline constexpr UINT CPSFUNC_ADD_HPROPSHEETPAGE = 0;
inline constexpr UINT CPSFUNC_SET_RESULT = 9;
inline constexpr LRESULT CPSUI_CANCEL = 0;
inline constexpr LRESULT CPSUI_OK = 1;
inline constexpr LRESULT ERR_CPSUI_GETLASTERROR = -1;

using PFNCOMPROPSHEET = LRESULT (*)(HANDLE hComPropSheet, UINT function, LPARAM lParam1,
                                    LPARAM lParam2);

struct PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;
    std::uintptr_t UserData;
    std::uintptr_t Result;
};

struct PROPSHEETUI_INFO_HEADER {
    WORD cbSize;
    WORD Flags;
    const WCHAR* pTitle;
    HWND hWndParent;
    HMODULE hInst;
    HICON hIcon;
};

struct SETRESULT_INFO {
    WORD cbSize;
    WORD wReserved;
    HANDLE hSetResult;
    LRESULT Result;
};

using PFNPROPSHEETUI = LONG (*)(PROPSHEETUI_INFO* info, LPARAM lParam);

// What a host may change for a run (the failures a driver must survive).
struct CommonUiOptions {
    // The sheet's caption when the driver's header gives no title.
    const WCHAR* title = u"";
    // Adding the page with this index (0 = the first) and every later one is
    // refused (the callback answers 0 and destroys the page); -1 accepts all.
    int refusePagesFrom = -1;
    // Told when a page reports a change (see PFNSHEETCHANGED).
    PFNSHEETCHANGED changed = nullptr;
    void* changedContext = nullptr;
};

// Runs the driver's function as the common UI does. Returns CPSUI_OK when the
// sheet was closed with OK, CPSUI_CANCEL for Cancel, ERR_CPSUI_GETLASTERROR
// when the driver's INIT failed or no page was added. `result` gets the
// Result the driver set (PROPSHEETUI_INFO.Result), when not null.
LRESULT CommonPropertySheetUIW(HWND parent, PFNPROPSHEETUI function, LPARAM lParam,
                               std::uintptr_t* result, const CommonUiOptions& options = {});
