// The base classes of the interface driver's dialogs and property pages: the
// object is attached to its dialog window, messages become calls of virtual
// operations, and pages answer the property sheet's notifications in one
// pattern.
#pragma once

#include <string>

#include "common/devmode_holder.h"
#include "platform/text/utf16.h"
#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "platform/window/dialog_proc.h"
#include "platform/window/file_dialog.h"
#include "platform/window/gdi.h"
#include "platform/window/message_box.h"
#include "platform/window/property_sheet.h"

// The driver module whose resources (strings, bitmaps, gamma table) the
// pages read.
HMODULE DriverModule();
void SetDriverModule(HMODULE module);
// String `id` of the driver's table in the user-interface language.
std::u16string LoadDriverString(int id);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

class PDDialog {
  public:
    PDDialog();
    virtual ~PDDialog() = default;
    PDDialog(const PDDialog&) = delete;
    PDDialog& operator=(const PDDialog&) = delete;

    virtual BOOL DataExchange(BOOL save);
    virtual BOOL OnInitDialog();
    virtual void OnPaint();
    virtual void OnDraw(HDC dc);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(int id, NMHDR* header, LRESULT* result);
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnOK();
    virtual void OnCancel();
    virtual BOOL OnSetActive();
    virtual LRESULT DoModal(HWND parent);
    virtual LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    DWORD dialogId = 0;
    DLGPROC procedure;
    HWND window = nullptr;
};

class PDPropPage : public PDDialog {
  public:
    PDPropPage();
    PDDevModeHolder* holder = nullptr;
    bool editable = true;
    bool Editable() const { return editable; }
};

LRESULT PDDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT PDPageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
