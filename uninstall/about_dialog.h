// The About dialog (template 100): the program's icon, name and version.
#pragma once

#include "platform/window/modal_dialog.h"

class CAboutDlg : public ModalDialog {
  public:
    explicit CAboutDlg(HWND parent);
};
