// The system menu of top-level windows: its items (Move and Close to begin
// with) and the items a program appends. Choosing an item sends WM_SYSCOMMAND
// with its command to the window, as a click on it does. Appended items are
// traced ("menu append", "menu separator").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"

struct HMENU__;
using HMENU = HMENU__*;

inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_CLOSE = 0xF060;

struct MenuItem {
    UINT flags;
    UINT id;
    std::u16string text;
};

// The window's system menu (made on first use); with `revert`, the menu goes
// back to its first items and null is returned.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
bool AppendMenuW(HMENU menu, UINT flags, std::uintptr_t id, const WCHAR* text);
std::vector<MenuItem> GetMenuItems(HMENU menu);
// Chooses the item with command `id` of the window's system menu: posts
// WM_SYSCOMMAND to the window. False when the menu has no such item.
bool ChooseSystemMenuItem(HWND hwnd, UINT id);
// Drops the menu of a window that is gone.
void ForgetSystemMenu(HWND hwnd);
