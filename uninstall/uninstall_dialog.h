// The main dialog (template 102): the model list, Uninstall and Exit. Enter
// runs only the button that has the focus, Escape and F1 do nothing, and
// the system menu carries the About item.
#pragma once

#include "platform/window/modal_dialog.h"
#include "uninstall/printer_remover.h"

class CUninstallDlg : public ModalDialog {
  public:
    explicit CUninstallDlg(HWND parent = nullptr);
    BOOL PreTranslateMessage(MSG& message) override;
    CPrinterRemover& Remover() { return remover_; }

  protected:
    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    void OnPaint() override;
    HICON OnQueryDragIcon() override { return icon_; }

  private:
    void ShowResult(bool succeeded);

    CPrinterRemover remover_;
    DialogItem exitButton_;
    DialogItem uninstallButton_;
    ComboBox modelList_;
    HICON icon_;
};
