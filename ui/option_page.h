// The Options page (template 120): sharpness, print speed, print finish,
// colour correction, colour matching and the conversion table.
#pragma once

#include "ui/pd_dialog.h"

// A property page that edits its values in its own members, starting from the defaults given
// below. The three-entry Channel table lets one set of helpers serve several edit, spinner and
// slider groups.
class PDOptionDialog : public PDPropPage {
  public:
    PDOptionDialog();

    BOOL DataExchange(BOOL save) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(int id, NMHDR* header, LRESULT* result) override;
    BOOL OnKillActive() override;
    BOOL OnApply() override;
    BOOL OnSetActive() override;
    LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    struct Channel {
        int edit;
        int spinner;
        int slider;
        // Shared by each copy of the Channel. Copying a page is deleted in PDDialog, so a pointer
        // to one of the page's own members stays valid as long as the page.
        SHORT* value;
    };
    void FillSpeedList();
    void FinishToggled();
    void ApplyEnabling();
    void SetSpinner(const Channel& channel, int value);
    bool ValidateChannel(const Channel& channel);
    const Channel* ChannelOf(int control) const;

    int sharpness_ = 0;
    bool colorMatching_ = false;
    int conversion_ = 0;
    bool printFinish_ = false;
    int finishType_ = 1;
    bool colorCorrection_ = false;
    SHORT red_ = 0, green_ = 0, blue_ = 0;
    int printSpeed_ = 0;
    SHORT speedOffset_ = 0;
    Channel channels_[3];
};
