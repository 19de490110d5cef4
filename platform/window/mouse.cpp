/*
 * Plays left-button mouse actions on a window in two stages. UserMouse, UserDrag and UserClick
 * turn client points into screen points and post them as WM_USER_MOUSE; DeliverUserMouse later
 * picks the receiving window and sends it the mouse message in its own client coordinates.
 * Choosing the receiver at delivery lets a capture set while handling a Down take the Moves and
 * the Up that follow.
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

// Where a point of the window's client area lies on the screen, held to the
// screen as the cursor is.
POINT OnScreen(HWND window, POINT point) {
    ClientToScreen(window, &point);
    // The last pixel is one less than the size: on a screen 1024 wide, an x of 1100 becomes 1023.
    point.x = std::clamp<LONG>(point.x, 0, GetSystemMetrics(SM_CXSCREEN) - 1);
    point.y = std::clamp<LONG>(point.y, 0, GetSystemMetrics(SM_CYSCREEN) - 1);
    return point;
}

bool PostMouse(HWND window, MouseAction action, POINT screen) {
    return PostMessageW(window, WM_USER_MOUSE, static_cast<WPARAM>(action),
                        MakeLParam(screen.x, screen.y));
}

}  // namespace

bool UserMouse(HWND window, MouseAction action, POINT point) {
    if (!IsWindow(window)) return false;
    return PostMouse(window, action, OnScreen(window, point));
}

bool UserDrag(HWND window, POINT from, POINT to) {
    if (!IsWindow(window)) return false;
    POINT start = OnScreen(window, from), end = OnScreen(window, to);
    if (!PostMouse(window, MouseAction::Down, start)) return false;
    // The longer axis sets the count: from 0 to 12 gives 3 moves, at 4, 8 and 12. At least one
    // move is posted even when both points are the same, and the last has i == steps, so it lands
    // exactly on the end.
    int steps =
        std::max(1, std::max(std::abs(end.x - start.x), std::abs(end.y - start.y)) / kDragStep);
    for (int i = 1; i <= steps; ++i) {
        POINT at{start.x + (end.x - start.x) * i / steps, start.y + (end.y - start.y) * i / steps};
        PostMouse(window, MouseAction::Move, at);
    }
    return PostMouse(window, MouseAction::Up, end);
}

bool UserClick(HWND window, POINT point) {
    // The release is posted only if the press was.
    return UserMouse(window, MouseAction::Down, point) && UserMouse(window, MouseAction::Up, point);
}

void DeliverUserMouse(const MSG& message) {
    auto action = static_cast<MouseAction>(message.wParam);
    POINT screen{GetXLParam(message.lParam), GetYLParam(message.lParam)};
    HWND target = GetCapture();
    // A capture counts only when its window is on the same thread as the message's window;
    // otherwise the child under the point gets the action.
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
    // Updated before the key flags are worked out, so a Down carries MK_LBUTTON and an Up doesn't.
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
    // Sent rather than posted, so a SetCapture made by the handler is in force before the thread
    // takes the next action.
    SendMessageW(target, mouseMessage, keys, MakeLParam(local.x, local.y));
}
