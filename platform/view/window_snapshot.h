// What the screen shows, as one JSON document: the visible top-level windows
// front last, each with its caption, its rectangle in pixels, its client
// area's place inside that rectangle and its controls with their states.
// Both the browser view and the desktop notifications read the screen only
// through this picture.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/win_types.h"

// How a control shows itself, from its class and style.
enum class ControlKind {
    Button,
    CheckBox,
    RadioButton,
    GroupBox,
    Label,
    Icon,
    DropDownList,
    Edit,
    Trackbar,
    Spinner,
    Tabs,
    Painted,
};

const char* ControlKindName(ControlKind kind);
ControlKind ControlKindOf(const std::u16string& className, DWORD style);

// {"windows": [{"hwnd", "caption", "x", "y", "width", "height", "clientX",
//   "clientY", "enabled", "focus", "controls": [{"hwnd", "id", "kind",
//   "text", "x", "y", "width", "height", "visible", "enabled", "focused",
//   "checked", "items", "selected", "align"}]}], "language"}
nlohmann::json TakeWindowSnapshot();
