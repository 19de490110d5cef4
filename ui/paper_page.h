// The Paper page (template 110): paper, orientation, copies, scaling, the
// print size, the About button and the media gauges of the two print units.
#pragma once

#include <array>
#include <string>

#include "ui/pd_dialog.h"

class PDPaperDialog : public PDPropPage {
  public:
    PDPaperDialog();

    BOOL DataExchange(BOOL save) override;
    BOOL OnInitDialog() override;
    void OnPaint() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(int id, NMHDR* header, LRESULT* result) override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;
    BOOL OnSetActive() override;

    // One print unit's media as the gauges show it.
    struct Media {
        WORD remaining = 0;
        WORD capacity = 0;
        RECT gauge{};
    };
    const Media& Upper() const { return upper_; }
    const Media& Lower() const { return lower_; }

  private:
    void ApplyEnabling();
    void ShowPrintSize();
    void RefreshMedia(bool erase);
    void ReadRemainPaper(BYTE (&data)[8]);
    void PaintGauge(HDC hdc, const Media& media, int label);
    bool Validate(int edit, int spinner, int low, int high);
    int PaperCode() const;

    int paperIndex_ = -1;
    bool accept_ = false;
    int scale_ = 100;
    int copies_ = 1;
    bool landscape_ = false;
    SHORT outputPlace_ = 0;
    int maxCopies_ = 1;
    Media upper_, lower_;
    // The texts of kTemplateControls as the template has them.
    std::array<std::u16string, 5> templates_;
};

// Whether a port name is a USB port as the media query wants it: "USB" and
// three more characters.
bool IsUsbPort(const std::u16string& port);
