/*
 * Carries mouse actions to a window in two stages. The sending side posts each action with its
 * point in screen coordinates; DeliverUserMouse later picks the receiver, converts the point to
 * that window's client coordinates and sends the ordinary mouse message. Clicks and drags are
 * sequences of such posts, and the button state is kept for each thread.
 */
#include "platform/window/mouse.h"

#include <algorithm>
#include <cstdlib>

#include "platform/window/common_controls.h"
#include "platform/window/ui_trace.h"

namespace {

constexpr int kDragStep = 4;

const char* ActionName(MouseAction action) {
    switch (action) {
        case MouseAction::Down:
            return "down";
        case MouseAction::Move:
            return "move";
        default:
            return "up";
    }
}

// The button stays down between a Down and an Up delivered on this thread.
thread_local bool buttonDown = false;

}  // namespace

bool UserMouse(HWND window, MouseAction action, POINT point) {
    if (!IsWindow(window)) return false;
    // Screen coordinates are posted because the receiver is chosen only at delivery and may be
    // another window.
    POINT screen = point;
    ClientToScreen(window, &screen);
    return PostMessageW(window, WM_USER_MOUSE, static_cast<WPARAM>(action),
                        MakeLParam(screen.x, screen.y));
}

bool UserDrag(HWND window, POINT from, POINT to) {
    if (!UserMouse(window, MouseAction::Down, from)) return false;
    // From (0,0) to (8,4) takes 8 / 4 = 2 steps, with moves at (4,2) and (8,4). A drag shorter
    // than 4 pixels still makes one move.
    int steps = std::max(1, std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)) / kDragStep);
    for (int i = 1; i <= steps; ++i) {
        POINT at{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
        UserMouse(window, MouseAction::Move, at);
    }
    return UserMouse(window, MouseAction::Up, to);
}

bool UserClick(HWND window, POINT point) {
    return UserMouse(window, MouseAction::Down, point) && UserMouse(window, MouseAction::Up, point);
}

void DeliverUserMouse(const MSG& message) {
    auto action = static_cast<MouseAction>(message.wParam);
    POINT screen{GetXLParam(message.lParam), GetYLParam(message.lParam)};
    HWND target = GetCapture();
    // A capture held by a window of another thread does not count; the point then decides.
    if (!target || GetWindowThreadId(target) != GetWindowThreadId(message.hwnd)) {
        POINT local = screen;
        ScreenToClient(message.hwnd, &local);
        target = ChildWindowFromPoint(message.hwnd, local);
    }
    if (!target || !IsWindowEnabled(target)) {
        if (UiTraceEnabled())
            UiTrace("hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(message.hwnd)) +
                    " input ignored");
        return;
    }
    POINT local = screen;
    ScreenToClient(target, &local);
    // Updated before `keys` is computed, so Down carries MK_LBUTTON and Up does not. Ignored input
    // has already returned and leaves the state as it was.
    if (action == MouseAction::Down) buttonDown = true;
    if (action == MouseAction::Up) buttonDown = false;
    if (UiTraceEnabled()) {
        UiTrace("hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(target)) + " mouse " +
                ActionName(action) + " x=" + std::to_string(local.x) +
                " y=" + std::to_string(local.y));
    }
    UINT mouseMessage = action == MouseAction::Down   ? WM_LBUTTONDOWN
                        : action == MouseAction::Move ? WM_MOUSEMOVE
                                                      : WM_LBUTTONUP;
    WPARAM keys = buttonDown ? MK_LBUTTON : 0;
    SendMessageW(target, mouseMessage, keys, MakeLParam(local.x, local.y));
}
