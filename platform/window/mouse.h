// Mouse input from outside: the left button pressed, moved and released at a
// point of a window, as a person's mouse would. Each action reaches the
// window's thread in order; there it goes to the window holding the capture
// (SetCapture) or else to the deepest visible child under the point (statics
// and group boxes let it through), in that window's client coordinates, with
// MK_LBUTTON in wParam while the button is down. Each delivery is traced
// ("mouse down|move|up x= y=" on the receiving window).
#pragma once

#include "platform/window/window.h"

enum class MouseAction { Down, Move, Up };

// `point` is in `window`'s client coordinates; like the cursor, it never
// leaves the screen (a point beyond it is taken at the screen's edge). False
// when it is no window.
bool UserMouse(HWND window, MouseAction action, POINT point);
// Down at `from`, moves along the way in steps of at most 4 pixels, up at `to`.
bool UserDrag(HWND window, POINT from, POINT to);
bool UserClick(HWND window, POINT point);

// For the window layer: carries out a delivered action (WM_USER_MOUSE).
void DeliverUserMouse(const MSG& message);
