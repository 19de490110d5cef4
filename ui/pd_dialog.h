// The base classes of every page and dialog of the interface driver. A
// PDDialog is attached to its dialog window on WM_INITDIALOG (the object
// pointer sits in the window's user-data slot) and turns messages into calls
// of its virtual operations; a PDPropPage is one page of a document or
// device sheet, working on the sheet's shared settings record.
#pragma once

#include "common/devmode_holder.h"
#include "platform/window/dialog_proc.h"
#include "platform/window/gdi.h"
#include "platform/window/property_sheet.h"

class PDSheet;

// A holder of one device context handle, passed to drawing routines.
class PDDC {
  public:
    virtual ~PDDC() = default;
    virtual int SetHandle(HDC hdc) {
        hdc_ = hdc;
        return 1;
    }
    HDC Handle() const { return hdc_; }

  private:
    HDC hdc_ = nullptr;
};

class PDDialog {
  public:
    // Modal dialogs load their templates from `instance`, else from the one
    // set before, else from the driver module.
    explicit PDDialog(HMODULE instance = nullptr);
    virtual ~PDDialog() = default;
    PDDialog(const PDDialog&) = delete;
    PDDialog& operator=(const PDDialog&) = delete;

    virtual BOOL DataExchange(BOOL save);
    virtual BOOL OnInitDialog();
    virtual void OnPaint();
    virtual void OnDraw(PDDC& dc);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(int id, NMHDR* header, LRESULT* result);
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnOK();
    virtual void OnCancel();
    virtual BOOL OnSetActive();
    virtual LRESULT DoModal(HWND parent);
    virtual LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    DWORD DialogId() const { return dialogId_; }
    DLGPROC Procedure() const { return procedure_; }
    HWND Hwnd() const { return hwnd_; }

    // The procedure handed to the system for modal dialogs.
    static LRESULT PDDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

    DWORD dialogId_ = 0;
    DLGPROC procedure_;
    HWND hwnd_ = nullptr;
};

class PDPropPage : public PDDialog {
  public:
    PDPropPage();

    void SetHolder(PDDevModeHolder* holder) { holder_ = holder; }
    void SetSheet(PDSheet* sheet) { sheet_ = sheet; }
    PDDevModeHolder* Holder() const { return holder_; }

    // The procedure handed to the system for pages.
    static LRESULT PDPageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    // Tells the sheet that the user changed something (Apply becomes active).
    void Changed() const;
    // Reports the applied settings through the common UI with the page's handle.
    void ReportApplied() const;
    bool Editable() const;

    PDDevModeHolder* holder_ = nullptr;
    PDSheet* sheet_ = nullptr;
};

// A page without settings (template 101), the device sheet's one page.
class PDNullDialog : public PDPropPage {
  public:
    PDNullDialog();
    BOOL OnInitDialog() override { return kTrue; }
};
