// What painting is for headless windows: nothing is drawn, the drawing is
// traced ("draw icon=<id> x= y=").
#pragma once

#include "platform/window/window.h"

inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
// Icons are 32 by 32 pixels.
inline constexpr int kIconSize = 32;

bool IsIconic(HWND hwnd);
// The client area: the window's size with its origin at 0, 0.
bool GetClientRect(HWND hwnd, RECT* rect);
bool DrawIcon(HWND hwnd, int x, int y, HICON icon);
