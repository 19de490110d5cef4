/*
 * Tells whether a window is minimized and draws an icon on a window through a device context taken
 * just for the call, tracing it first when tracing is on.
 */
#include "platform/window/window_paint.h"

#include "platform/window/ui_trace.h"

bool IsIconic(HWND hwnd) {
    return IsWindow(hwnd) && (GetWindowStyle(hwnd) & WS_MINIMIZE);
}

bool DrawIcon(HWND hwnd, int x, int y, HICON icon) {
    if (!IsWindow(hwnd) || !icon) return false;
    if (UiTraceEnabled()) {
        UiTrace("hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)) +
                " draw icon=" + std::to_string(IconId(icon)) + " x=" + std::to_string(x) +
                " y=" + std::to_string(y));
    }
    HDC hdc = GetDC(hwnd);
    DrawIcon(hdc, x, y, icon);
    ReleaseDC(hwnd, hdc);
    return true;
}
