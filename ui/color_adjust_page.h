// The Color Adjust page of the document property sheet: colour adjustment on
// or off, gamma, brightness and contrast per colour with their "Same" boxes,
// the preview strips, the Fine Adjust dialog, and loading and saving the
// whole adjustment as a colour adjust file.
#pragma once

#include <string>

#include "common/tone_curves.h"
#include "ui/pd_dialog.h"
#include "ui/preview_strips.h"

class PDColorAdjustDialog : public PDPropPage {
  public:
    PDColorAdjustDialog();

    BOOL DataExchange(BOOL save) override;
    BOOL OnInitDialog() override;
    void OnPaint() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(int id, NMHDR* header, LRESULT* result) override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;
    LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void OnDefaults();
    virtual void OnSave();

    // Shows the open-file dialog and loads the chosen file into the page;
    // true when a file was loaded.
    bool LoadFile();

  private:
    int Value(int group, int colour) const;
    void SetValue(int group, int colour, int value);
    bool Same(int group) const;
    void SetSame(int group, bool same);
    void Enable();
    void EnableGroups(bool on);
    void NormaliseEdit(int group, int colour);
    void SetSpinner(int group, int colour, int value);
    void OnEditChanged(int group, int colour);
    void OnSameClicked(int group);
    void OnAdjustClicked();
    void OpenFineAdjust();
    void InvalidatePreview();
    std::u16string AskFileName(bool save) const;
    void ShowWarning(int text, int caption);
    void DisableControls();

    PDToneCurves curves_;
    PDColorAdjust state_{};
    PDFineAdjust fine_{};
    RECT preview_{};
    RECT strips_[kStripCount]{};
};
