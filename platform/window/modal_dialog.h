// Modal dialogs of the application framework: the dialog is made from a
// template, its owner is disabled, and the dialog's own message loop runs
// until EndDialog. Each message the loop takes for the dialog or one of its
// controls passes PreTranslateMessage first, then the dialog keys
// (dialog_keys.h), then goes to its window. Input for a window whose
// top-level window is disabled (the owner of a modal dialog) is dropped.
//
// Combo boxes of the template get their behaviour before WM_INITDIALOG; when
// OnInitDialog returns true the focus goes to the first tab-stop control.
#pragma once

#include <vector>

#include "platform/window/combo_box.h"
#include "platform/window/dialog_template.h"
#include "platform/window/framework.h"
#include "platform/window/keyboard.h"
#include "platform/window/system_menu.h"
#include "platform/window/window_paint.h"

class ModalDialog : public Window {
  public:
    // `templateId` names a template of the instance module (user-interface
    // language); `parent` is the owner disabled while the dialog runs.
    explicit ModalDialog(DWORD templateId = 0, HWND parent = nullptr);
    ~ModalDialog() override;

    // The dialog's result (from EndDialog), or -1 when it cannot be made.
    int DoModal();
    // `resources` holds the icons the template names (null: none).
    int DoModalIndirect(const DialogTemplate& dialog, HMODULE resources = nullptr);
    // Ends the loop with `result` and hides the dialog (it is destroyed when
    // DoModal returns).
    void EndDialog(int result);

    // True: the message is swallowed before any other handling.
    virtual BOOL PreTranslateMessage(MSG& message);

  protected:
    virtual void DoDataExchange() {}
    // Default: the data exchange, then true (focus on the first tab stop).
    virtual BOOL OnInitDialog();
    virtual void OnOK();      // default: EndDialog(IDOK)
    virtual void OnCancel();  // default: EndDialog(IDCANCEL)
    // Commands other than IDOK and IDCANCEL.
    virtual void OnCommand(WORD id, WORD code);
    // Default: SC_CLOSE closes the dialog; nothing else.
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual void OnPaint() {}
    virtual HICON OnQueryDragIcon() { return nullptr; }
    void OnEndSession(bool ending) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    bool BelongsToDialog(HWND hwnd) const;

    DWORD templateId_;
    HWND parent_;
    const DialogTemplate* template_ = nullptr;
    bool ended_ = false;
    int result_ = -1;
};
