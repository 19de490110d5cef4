// The process's visible dialogs as desktop notifications, through the
// notification service of the session bus (org.freedesktop.Notifications):
// the caption is the summary, the static texts the body, each visible and
// enabled push button an action. Choosing an action presses that button
// exactly as a click does; a dialog that is hidden or destroyed closes its
// notification. Changes reach the service as they happen (the window layer's
// change listener), never by polling.
#pragma once

#include <memory>

class DesktopNotifications {
  public:
    // Null when there is no session bus or no notification service on it.
    static std::unique_ptr<DesktopNotifications> Start();
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  private:
    struct State;
    explicit DesktopNotifications(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
