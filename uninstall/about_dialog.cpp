/*
 * Ties the dialog to its template and leaves behaviour to ModalDialog.
 */
#include "uninstall/about_dialog.h"

#include "uninstall/uninstall_resources.h"

CAboutDlg::CAboutDlg(HWND parent) : ModalDialog(kDialogAbout, parent) {}
