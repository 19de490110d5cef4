// The Fine Adjust dialog: a modal dialog over the Color Adjust page that
// edits a fine adjustment record in a 256 x 256 pixel curve editor, with the
// four preview strips below it.
#pragma once

#include "common/tone_curves.h"
#include "ui/fine_adjust_curve_editor.h"
#include "ui/pd_dialog.h"
#include "ui/preview_strips.h"

class PDGammaAdjustDialog : public PDDialog {
  public:
    PDGammaAdjustDialog();

    // The record edited: set by the page before DoModal, the result after OK.
    PDFineAdjust fine{};

    BOOL DataExchange(BOOL save) override;
    BOOL OnInitDialog() override;
    void OnPaint() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void OnMouseMove(int x, int y);
    virtual void OnLButtonDown(int x, int y);
    virtual void OnLButtonUp(int x, int y);

  private:
    void PlaceEditor();
    void Enable();
    void RebuildChannelList();
    void ChangeChannel();
    void Defaults();
    void ShowReadout(const CurveReadout* readout);
    void InvalidateEditorAndStrips();
    void Redraw();
    void Draw(HDC dc, bool background);

    PDToneCurves curves_;
    PDCurveEditor editor_;
    RECT strips_[kStripCount]{};
};
