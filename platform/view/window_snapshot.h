// What the screen shows, as one JSON document read through the window
// layer's query interface (window_query.h): the visible top-level windows,
// back first, each with its caption, its rectangle in pixels, where its
// client area lies inside it, and every window inside it (controls, property
// pages, painted areas) with its state. Both the browser view and the desktop
// notifications read the screen only through this picture.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/window/window.h"

// {"language": "en"|"ja", "fontFamilies": [...] (dialog_font.h), "windows":
//   [{"hwnd", "caption", "captionBar", "x", "y", "width", "height", "clientX",
//   "clientY", "enabled", "bitmap", "fontSize", "lineHeight" (of the
//   window's dialog font, in pixels), "menu": [{"id", "text"} or
//   {"separator": true}] (its system menu),
//   "controls": [{"hwnd", "parent", "id", "kind", "class", "text", "x", "y",
//   "width", "height", "visible", "enabled", "focused", "checked", "min",
//   "max", "position", "items", "selected", "bitmap", "align", "selection",
//   "default", "frame", "ticks"}]}]}
// Control rectangles are relative to the top-level window's client area;
// "bitmap" is the version of the window's painted picture (0: none yet).
nlohmann::json TakeWindowSnapshot();

// The window's painted picture as a PNG file; empty when there is none.
std::string WindowBitmapPng(HWND hwnd);
