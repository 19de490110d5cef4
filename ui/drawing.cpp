/*
 * Helpers that let page code reach controls and strings by number, without dealing with window
 * handles or the module.
 */
#include "ui/drawing.h"

#include "platform/window/string_resource.h"
#include "ui/ui_module.h"

RECT ControlClientRect(HWND dialog, int id) {
    RECT rect{};
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    // GetWindowRect answers in screen coordinates, so both corners are converted to give a
    // rectangle that fits drawing in the dialog.
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

LRESULT SendToControl(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

std::u16string UiString(int id) {
    return LoadStringW(UiModule(), static_cast<DWORD>(id), UserInterfaceLanguage()).value_or(u"");
}
