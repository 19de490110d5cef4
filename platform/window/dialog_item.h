// A control of a dialog bound to a member of the dialog object (the data
// exchange of a dialog binds its members to its controls by ID).
#pragma once

#include "platform/window/window.h"

class DialogItem {
  public:
    // Binds to control `controlId` of `dialog`; false when there is none.
    bool Bind(HWND dialog, int controlId) {
        hwnd_ = GetDlgItem(dialog, controlId);
        return hwnd_ != nullptr;
    }
    HWND GetSafeHwnd() const { return hwnd_; }

  protected:
    HWND hwnd_ = nullptr;
};
