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
    const WCHAR* className;  // a class of common_controls.h or "COMBOBOX"
    const WCHAR* text;       // an icon static's text is "#<icon id>"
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

// Horizontal and vertical dialog base units of a font size, in pixels: a
// dialog unit is a quarter of the base width across and an eighth of the base
// height down. At 96 dots per inch an 8-point font gives 6 x 13 and a 9-point
// font 6 x 14 (template fonts without a size count as 8 points).
struct DialogBaseUnits {
    int x;
    int y;
};
DialogBaseUnits BaseUnitsForPointSize(int pointSize);
// A place and size in the template's dialog units as a pixel rectangle (each
// of the four numbers is scaled on its own, rounding down).
RECT DialogUnitsToPixels(const DialogTemplate& dialog, int x, int y, int cx, int cy);

// Creates the dialog window and its controls on the calling thread, sends
// WM_INITDIALOG to `handler` and shows the dialog when the template says
// WS_VISIBLE. Null when the template is unusable or a window cannot be made.
// Every control gets its pixel rectangle from the template's font. A
// top-level dialog has a frame (3 pixels, and a 19-pixel caption when the
// template has one) around a client area of the template's size; a WS_CHILD
// dialog (a property page) is all client area. Icon statics take their
// icons from `resources` (without it, the system's own: "#32515").
HWND CreateDialogIndirectParamW(const DialogTemplate& dialog, HWND parent, WindowHandler* handler,
                                LPARAM initParam, HMODULE resources = nullptr);
// Runs `hook` once, on the calling thread, with the next dialog window
// CreateDialogIndirectParamW makes, before its controls and WM_INITDIALOG
// (so that the window's owner can know it from its first message).
void SetDialogCreationHook(void (*hook)(HWND hwnd, void* context), void* context);

// The point size of the font of the dialog that holds `hwnd` (or is it), as
// its template said; 8 for windows of no dialog.
int DialogPointSize(HWND hwnd);

// The template (type RT_DIALOG, `id`) of `module` in `language`.
const DialogTemplate* FindDialogTemplate(HMODULE module, DWORD id, LANGID language);
