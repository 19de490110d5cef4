// Keyboard input of headless windows: a key press is posted to the window that
// has the focus in its top-level window, as the keyboard would deliver it.
//
// A press is WM_KEYDOWN (WM_SYSKEYDOWN while Alt is held, and for F10),
// followed for Alt and a letter or digit by WM_SYSCHAR with the character in
// lower case, the way the system translates it. The modifiers held with the
// key travel in the message's lParam: bit 29 for Alt (the system's context
// code), and bits 25 and 26, which the system leaves unused, for Shift and
// Ctrl; GetKeyState reads them back while the message is handled.
#pragma once

#include "platform/window/window.h"

inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;

inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_SHIFT = 0x10;
inline constexpr WPARAM VK_CONTROL = 0x11;
inline constexpr WPARAM VK_MENU = 0x12;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;
inline constexpr WPARAM VK_PRIOR = 0x21;
inline constexpr WPARAM VK_NEXT = 0x22;
inline constexpr WPARAM VK_END = 0x23;
inline constexpr WPARAM VK_HOME = 0x24;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DOWN = 0x28;
inline constexpr WPARAM VK_F1 = 0x70;
inline constexpr WPARAM VK_F10 = 0x79;
// Letters and digits are their upper-case ASCII codes ('A' 0x41, '0' 0x30).

// The modifiers held with a key (or of them).
enum KeyModifier : unsigned {
    kNoModifier = 0,
    kShiftKey = 1,
    kControlKey = 2,
    kAltKey = 4,
};

// Posts WM_KEYDOWN (WM_SYSKEYDOWN for a system key) with `virtualKey` to the
// focus window of `topLevel`, or to `topLevel` when nothing has the focus.
// False when `topLevel` is no window.
bool PressKey(HWND topLevel, WPARAM virtualKey, bool systemKey = false);
// The same with modifiers held: Alt makes it a system key, and Alt with a
// letter or digit also posts its WM_SYSCHAR.
bool PressKeyWith(HWND topLevel, WPARAM virtualKey, unsigned modifiers);
bool IsKeyboardMessage(UINT message);

// Negative while the key (VK_SHIFT, VK_CONTROL, VK_MENU) was held with the
// keyboard message the calling thread took last; 0 otherwise.
short GetKeyState(int virtualKey);
// For the window layer: the calling thread took `message`.
void KeyboardMessageTaken(const MSG& message);
