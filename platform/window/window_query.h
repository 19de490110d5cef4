// What the window layer holds, read from outside: the windows of the process,
// their controls with everything a person sees of them, and their bitmaps.
// Together with the change listeners (ui_trace.h) and the control requests
// (ui_control.h) this is all a view of the screen needs; it may call these
// from any thread.
//
// Typical use: on a change heard by a listener, take DescribeWindowTree for
// each window of EnumTopLevelWindows and CopyWindowBitmap for the windows
// whose bitmap version moved.
#pragma once

#include <string>
#include <vector>

#include "platform/window/common_controls.h"
#include "platform/window/gdi.h"
#include "platform/window/window.h"

struct WindowDescription {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    std::u16string className;
    ControlKind kind = ControlKind::None;
    int controlId = 0;
    std::u16string text;
    DWORD style = 0;
    // The window in screen coordinates, and its client area in screen
    // coordinates (where its bitmap lies).
    RECT windowRect{};
    RECT clientRect{};
    // The window's own visibility flag, and whether it shows (itself and all
    // its parents visible).
    bool visibleFlag = false;
    bool shown = false;
    bool enabled = false;
    bool focused = false;
    bool topmost = false;
    std::uint64_t zOrder = 0;
    // Control state: check, range, position, buddy, limit, selection, icon,
    // tabs (see common_controls.h); list entries and selection of combo boxes.
    ControlState control;
    std::vector<std::u16string> listItems;
    int listSelection = -1;
    DWORD iconId = 0;
    std::uint64_t bitmapVersion = 0;
};

// Every top-level window, front first.
std::vector<HWND> EnumTopLevelWindows();
// False when `hwnd` is no window.
bool DescribeWindow(HWND hwnd, WindowDescription* description);
// The window and all its descendants, parents before children, children in
// creation order.
std::vector<WindowDescription> DescribeWindowTree(HWND hwnd);
