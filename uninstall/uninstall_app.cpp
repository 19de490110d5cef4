#include "uninstall/uninstall_app.h"

#include "uninstall/uninstall_dialog.h"

BOOL CUninstallApp::InitInstance() {
    // Hosted controls and the three-dimensional look need no set-up in the
    // headless window layer.
    CUninstallDlg dialog;
    SetMainWindow(&dialog);
    dialog.DoModal();
    SetMainWindow(nullptr);
    return kFalse;
}
