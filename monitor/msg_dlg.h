// The status message window of one watched job: a small modeless dialog that
// shows the printer's message and, when the printer asks for one, a button.
// It lives on its own user-interface thread; the job's poller drives it with
// synchronous messages.
#pragma once

#include "monitor/bidi_ctrl.h"
#include "platform/window/framework.h"

inline constexpr UINT WM_MSGDLG_SHOW = WM_USER + 5;  // wParam: const BidiStatus*
inline constexpr UINT WM_MSGDLG_HIDE = WM_USER + 6;
inline constexpr UINT WM_MSGDLG_REARM = WM_USER + 7;

// The message text of `code` with the detail put into its "%06X" field.
std::u16string FormatStatusText(const std::u16string& format, DWORD detail);

class CMsgDlg : public DialogWindow {
  public:
    explicit CMsgDlg(Event* cancelEvent) : cancelEvent_(cancelEvent) {}
    // Creates the hidden window from template 101.
    bool Create(HWND parent);

  protected:
    void PostNcDestroy() override { DeleteSelf(); }
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    LRESULT ShowStatus(const BidiStatus& status);
    void SetButtonType(INT type);
    void PlaceWindow();

    INT lastCode_ = -1;
    INT lastDetail_ = -1;
    INT lastButtonType_ = -1;
    Event* cancelEvent_;
    DWORD buttonPressed_ = 0;
};
