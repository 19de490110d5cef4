// Dialogs driven by a dialog procedure, as a driver writes them: the
// procedure answers TRUE for a message it handled and leaves the message's
// result in DWLP_MSGRESULT; FALSE lets the dialog manager's default run.
//
// A message the procedure handled answers the sender with DWLP_MSGRESULT,
// except WM_INITDIALOG (whose TRUE asks for the focus on the first tab stop)
// and WM_QUERYDRAGICON, which answer with the procedure's own result. The
// defaults: WM_CLOSE becomes IDCANCEL (WM_COMMAND), the system menu's close
// becomes WM_CLOSE, an unhandled WM_PAINT is validated. IDOK and IDCANCEL do
// not end a dialog unless the procedure calls EndDialog.
#pragma once

#include "platform/window/dialog_template.h"
#include "platform/window/window.h"

using DLGPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Runs a modal dialog made from template `templateId` of `module` (in the
// user-interface language) with its own message loop; the owner is disabled
// meanwhile. The result given to EndDialog, or -1 when the dialog cannot be
// made.
LRESULT DialogBoxParamW(HMODULE module, DWORD templateId, HWND parent, DLGPROC procedure,
                        LPARAM initParam);
LRESULT DialogBoxIndirectParamW(HMODULE module, const DialogTemplate& dialog, HWND parent,
                                DLGPROC procedure, LPARAM initParam);
// Ends a modal dialog run by DialogBoxParamW; false for any other window.
bool EndDialog(HWND dialog, LRESULT result);

// A modeless dialog (a property page, with a WS_CHILD template) driven by
// `procedure`; WM_INITDIALOG carries `initParam`. Null when it cannot be made.
HWND CreateDialogIndirectProcW(const DialogTemplate& dialog, HWND parent, DLGPROC procedure,
                               LPARAM initParam, HMODULE resources);
