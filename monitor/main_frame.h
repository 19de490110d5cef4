// The status monitor's main window: created once at start-up and never
// shown. Closing it ends the program; so does the end of the session.
#pragma once

#include "platform/window/framework.h"

inline constexpr char16_t kMainWindowClass[] = u"StatusPopupWClass";

class CMainFrame : public FrameWindow {
  public:
    // Registers the window class (once per process).
    static bool RegisterWindowClass();
    bool CreateHidden();

  protected:
    void OnEndSession(bool ending) override;
};
