// Painting helpers of the programs' windows. Drawing itself is gdi.h; an
// icon drawn on a window is also traced ("draw icon=<id> x= y=").
#pragma once

#include "platform/window/gdi.h"
#include "platform/window/window.h"

inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
// Icons are 32 by 32 pixels.
inline constexpr int kIconSize = 32;

bool IsIconic(HWND hwnd);
// Draws the icon into the window's bitmap at client position x, y.
bool DrawIcon(HWND hwnd, int x, int y, HICON icon);
