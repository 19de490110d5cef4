// Dialog windows built from templates.
#include "platform/window/dialog_template.h"
#include "platform/window/window_query.h"

namespace {

constexpr int kFrameWidth = kWindowFrameWidth;
constexpr int kCaptionHeight = kWindowCaptionHeight;

int Scale(int units, int base, int divisor) {
    return units * base / divisor;
}

}  // namespace

DialogBaseUnits BaseUnitsForPointSize(int pointSize) {
    // The character cell of the dialog font at 96 dots per inch: its height is
    // the point size in pixels plus the leading; the average width keeps the
    // 6:13 ratio of the usual dialog font.
    int y = (pointSize * 96 + 36) / 72 + 2;
    int x = (y * 6 + 6) / 13;
    return {x, y};
}

HWND CreateDialogIndirectParamW(const DialogTemplate& dialog, HWND parent, WindowHandler* handler,
                                LPARAM initParam) {
    if (!dialog.items && dialog.itemCount) return nullptr;
    DialogBaseUnits base = BaseUnitsForPointSize(dialog.pointSize ? dialog.pointSize : 8);
    int width = Scale(dialog.cx, base.x, 4) + 2 * kFrameWidth;
    int height = Scale(dialog.cy, base.y, 8) + 2 * kFrameWidth +
                 ((dialog.style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0);
    HWND hwnd = CreateWindowExW(0, u"#32770", dialog.caption, dialog.style & ~WS_VISIBLE,
                                Scale(dialog.x, base.x, 4), Scale(dialog.y, base.y, 8), width,
                                height, parent, 0, handler);
    if (!hwnd) return nullptr;
    for (WORD i = 0; i < dialog.itemCount; ++i) {
        const DialogItemTemplate& item = dialog.items[i];
        HWND control = CreateWindowExW(0, item.className, item.text, item.style | WS_CHILD,
                                       Scale(item.x, base.x, 4), Scale(item.y, base.y, 8),
                                       Scale(item.cx, base.x, 4), Scale(item.cy, base.y, 8), hwnd,
                                       item.id, nullptr);
        if (!control) {
            DestroyWindow(hwnd);
            return nullptr;
        }
    }
    SendMessageW(hwnd, WM_INITDIALOG, 0, initParam);
    if ((dialog.style & WS_VISIBLE) && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

const DialogTemplate* FindDialogTemplate(HMODULE module, DWORD id, LANGID language) {
    DWORD size = 0;
    const void* data = FindModuleResource(module, RT_DIALOG, id, language, &size);
    if (!data || size != sizeof(DialogTemplate)) return nullptr;
    return static_cast<const DialogTemplate*>(data);
}
