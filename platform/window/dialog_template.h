// Dialog templates as the programs compile them into their resources (type
// RT_DIALOG): a record for the dialog and one per control, positions and
// sizes in dialog units. CreateDialogIndirect builds the windows from them.
#pragma once

#include "platform/window/window.h"

inline constexpr DWORD RT_DIALOG = 5;

struct DialogItemTemplate {
    DWORD style;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
    const WCHAR* className;  // u"BUTTON" or u"STATIC"
    const WCHAR* text;
};

struct DialogTemplate {
    DWORD style;
    short x;
    short y;
    short cx;
    short cy;
    const WCHAR* caption;
    const WCHAR* fontName;
    WORD pointSize;
    const DialogItemTemplate* items;
    WORD itemCount;
};

// Horizontal and vertical dialog base units of a font size, in pixels.
struct DialogBaseUnits {
    int x;
    int y;
};
DialogBaseUnits BaseUnitsForPointSize(int pointSize);

// Creates the dialog window and its controls on the calling thread, sends
// WM_INITDIALOG to `handler` and shows the dialog when the template says
// WS_VISIBLE. Null when the template is unusable or a window cannot be made.
HWND CreateDialogIndirectParamW(const DialogTemplate& dialog, HWND parent, WindowHandler* handler,
                                LPARAM initParam);
// The template (type RT_DIALOG, `id`) of `module` in `language`.
const DialogTemplate* FindDialogTemplate(HMODULE module, DWORD id, LANGID language);
