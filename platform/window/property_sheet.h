// Property sheets: a modal window with a tab strip, one page per tab, and the
// buttons OK, Cancel and Apply. Pages are dialogs driven by their own
// procedures, made from WS_CHILD templates the first time their tab is shown.
//
// The sheet talks to its pages with WM_NOTIFY (a PSHNOTIFY; the page's
// answer is what it leaves in DWLP_MSGRESULT):
// - PSN_SETACTIVE when a page is shown (its answer is not used: the page is
//   shown);
// - PSN_KILLACTIVE before a page is left by another tab, OK or Apply; a
//   non-zero answer keeps the page, and OK or Apply stops there;
// - PSN_APPLY to every page made so far on OK and Apply (lParam TRUE for OK);
//   PSNRET_INVALID keeps the sheet open on that page;
// - PSN_RESET to every page made so far on Cancel.
// Apply is disabled until a page sends PSM_CHANGED, and again after an apply.
// Everything is traced like other windows ("tab", "enable", "show").
#pragma once

#include "platform/window/dialog_proc.h"
#include "platform/window/dialog_template.h"
#include "platform/window/window.h"

struct PROPSHEETPAGEW;
using LPFNPSPCALLBACKW = UINT (*)(HWND hwnd, UINT message, PROPSHEETPAGEW* page);

inline constexpr DWORD PSP_DEFAULT = 0x0000;
inline constexpr DWORD PSP_DLGINDIRECT = 0x0001;
inline constexpr DWORD PSP_USETITLE = 0x0008;

// A page: its template is resource `templateId` of `hInstance` (in the
// user-interface language), or `pResource` with PSP_DLGINDIRECT. The page's
// procedure gets WM_INITDIALOG with a pointer to the sheet's copy of this
// record, whose lParam is the caller's.
struct PROPSHEETPAGEW {
    DWORD dwSize;
    DWORD dwFlags;
    HMODULE hInstance;
    std::uintptr_t templateId;
    const DialogTemplate* pResource;
    HICON hIcon;
    const WCHAR* pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKW pfnCallback;
    UINT* pcRefParent;
    const WCHAR* pszHeaderTitle;  // not shown by this sheet
};
static_assert(sizeof(PROPSHEETPAGEW) == 88);

struct PropertySheetPage;
using HPROPSHEETPAGE = PropertySheetPage*;

// A copy of the description; null when dwSize is smaller than the record.
HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page);
bool DestroyPropertySheetPage(HPROPSHEETPAGE page);

inline constexpr DWORD PSH_DEFAULT = 0x0000;
// The caption gets " Properties" (English) or "のプロパティ" (Japanese).
inline constexpr DWORD PSH_PROPTITLE = 0x0001;
inline constexpr DWORD PSH_NOAPPLYNOW = 0x0080;

// Told, on the sheet's thread, that a page has reported a change
// (PSM_CHANGED), or that a page with changes not yet applied was left for
// another tab (it has then taken in what its controls show): this
// platform's own hook, for a host that shows the settings' effect as the
// person makes them.
using PFNSHEETCHANGED = void (*)(HWND sheet, void* context);

struct PROPSHEETHEADERW {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HMODULE hInstance;
    const WCHAR* pszCaption;
    UINT nPages;
    UINT nStartPage;
    HPROPSHEETPAGE* phpage;
    PFNSHEETCHANGED pfnChanged = nullptr;
    void* changedContext = nullptr;
};

// Runs the sheet and takes the pages (they are destroyed when it ends).
// 1 when it was closed with OK, 0 with Cancel, -1 when it cannot be made
// (no page, or a page without a usable template).
LRESULT PropertySheetW(const PROPSHEETHEADERW* header);

inline constexpr UINT PSN_FIRST = static_cast<UINT>(-200);
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2;
inline constexpr UINT PSN_RESET = PSN_FIRST - 3;
inline constexpr LRESULT PSNRET_NOERROR = 0;
inline constexpr LRESULT PSNRET_INVALID = 1;
inline constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;

struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};

// Messages a page sends to its sheet (its parent window).
inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;
inline constexpr UINT PSM_CHANGED = WM_USER + 104;
inline constexpr UINT PSM_UNCHANGED = WM_USER + 109;
// This platform's own, sent by a host to the sheet: PSN_APPLY (lParam
// FALSE) to every page made so far, as Apply sends it but with no page
// left, no answer heeded and the Apply button as it was, so that the pages
// hand their state over for a preview. OK, Cancel and Apply then do what
// they did before.
inline constexpr UINT PSM_PREVIEWAPPLY = WM_USER + 190;

// The sheet's own controls.
inline constexpr int kSheetTabId = 0x3020;
inline constexpr int kSheetApplyId = 0x3021;
