// Keyboard input of headless windows: a key press is posted to the window that
// has the focus in its top-level window, as the keyboard would deliver it.
#pragma once

#include "platform/window/window.h"

inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;

inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_DOWN = 0x28;
inline constexpr WPARAM VK_F1 = 0x70;
inline constexpr WPARAM VK_F10 = 0x79;

// Posts WM_KEYDOWN (WM_SYSKEYDOWN for a system key) with `virtualKey` to the
// focus window of `topLevel`, or to `topLevel` when nothing has the focus.
// False when `topLevel` is no window.
bool PressKey(HWND topLevel, WPARAM virtualKey, bool systemKey = false);
bool IsKeyboardMessage(UINT message);
