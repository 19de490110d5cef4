// Reading the window table from outside the windows' own threads: what a
// viewer of the screen needs to draw it (the view, desktop notifications).
// Every call takes a consistent look at one window; the set of windows may
// change between calls, so a handle from here may already be gone.
#pragma once

#include <vector>

#include "platform/window/window.h"

// The frame around a framed window's client area and the height of its
// caption bar, in pixels: a window's rectangle holds both, its controls'
// rectangles are relative to the client area.
inline constexpr int kWindowFrameWidth = 3;
inline constexpr int kWindowCaptionHeight = 19;

// Top-level windows, visible or not, back first (z-order).
std::vector<HWND> GetTopLevelWindows();
// The child controls of `parent` in creation order (the template's order).
std::vector<HWND> GetChildWindows(HWND parent);
std::u16string GetClassNameW(HWND hwnd);
