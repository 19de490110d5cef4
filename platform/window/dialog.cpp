// Dialog windows built from templates.
#include <string>
#include <utility>

#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "platform/window/dialog_template.h"

namespace {

// Frame around a dialog's client area, in pixels: the border on every side
// and the caption above.
constexpr int kFrameWidth = 3;
constexpr int kCaptionHeight = 19;

// An icon static names its icon "#<id>" in the template: one of `resources`,
// or of the system's own without them.
void LoadTemplateIcon(HWND control, const DialogItemTemplate& item, HMODULE resources) {
    if (!item.text || item.text[0] != u'#') return;
    if (std::u16string_view(item.className) != u"STATIC" || (item.style & SS_KIND_MASK) != SS_ICON)
        return;
    DWORD id = 0;
    for (const WCHAR* c = item.text + 1; *c >= u'0' && *c <= u'9'; ++c) id = id * 10 + (*c - u'0');
    if (HICON icon = LoadIconW(resources, id))
        SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

// Where a dialog keeps the point size of its template (a slot no program
// uses).
constexpr int kPointSizeSlot = -1000;
constexpr int kDefaultPointSize = 8;

// Kept per thread, so a dialog made on another thread at the same time cannot take this thread's
// hook.
thread_local void (*creationHook)(HWND, void*) = nullptr;
thread_local void* creationContext = nullptr;

}  // namespace

void SetDialogCreationHook(void (*hook)(HWND hwnd, void* context), void* context) {
    creationHook = hook;
    creationContext = context;
}

DialogBaseUnits BaseUnitsForPointSize(int pointSize) {
    // The character cell of the dialog font at 96 dots per inch: its height is
    // the point size in pixels plus the leading; the average width keeps the
    // 6:13 ratio of the usual dialog font.
    int y = (pointSize * 96 + 36) / 72 + 2;
    // Adding half the divisor rounds both divisions to nearest: 9 points give 900 / 72 + 2 = 14
    // high and 90 / 13 = 6 wide.
    int x = (y * 6 + 6) / 13;
    return {x, y};
}

RECT DialogUnitsToPixels(const DialogTemplate& dialog, int x, int y, int cx, int cy) {
    DialogBaseUnits base = BaseUnitsForPointSize(dialog.pointSize ? dialog.pointSize : 8);
    // With base units 6 x 13, x = 7 becomes 42 / 4 = 10 and y = 7 becomes 91 / 8 = 11.
    int left = x * base.x / 4;
    int top = y * base.y / 8;
    return {left, top, left + cx * base.x / 4, top + cy * base.y / 8};
}

HWND CreateDialogIndirectParamW(const DialogTemplate& dialog, HWND parent, WindowHandler* handler,
                                LPARAM initParam, HMODULE resources) {
    if (!dialog.items && dialog.itemCount) return nullptr;
    EnsureComboBoxClass();
    RECT place = DialogUnitsToPixels(dialog, dialog.x, dialog.y, dialog.cx, dialog.cy);
    bool child = dialog.style & WS_CHILD;
    bool captioned = (dialog.style & WS_CAPTION) == WS_CAPTION;
    RECT frame{};
    if (!child) {
        frame = {kFrameWidth, kFrameWidth + (captioned ? kCaptionHeight : 0), kFrameWidth,
                 kFrameWidth};
    }
    HWND hwnd =
        CreateWindowExW(0, u"#32770", dialog.caption, dialog.style & ~WS_VISIBLE, place.left,
                        place.top, place.right - place.left + frame.left + frame.right,
                        place.bottom - place.top + frame.top + frame.bottom, parent, 0, handler);
    if (!hwnd) return nullptr;
    if (auto hook = std::exchange(creationHook, nullptr)) hook(hwnd, creationContext);
    SetWindowFrame(hwnd, frame);
    SetWindowLongPtrW(hwnd, kPointSizeSlot,
                      dialog.pointSize ? dialog.pointSize : kDefaultPointSize);
    for (WORD i = 0; i < dialog.itemCount; ++i) {
        const DialogItemTemplate& item = dialog.items[i];
        RECT r = DialogUnitsToPixels(dialog, item.x, item.y, item.cx, item.cy);
        HWND control =
            CreateWindowExW(0, item.className, item.text, item.style | WS_CHILD, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, hwnd, item.id, nullptr);
        if (!control) {
            DestroyWindow(hwnd);
            return nullptr;
        }
        LoadTemplateIcon(control, item, resources);
    }
    SendMessageW(hwnd, WM_INITDIALOG, 0, initParam);
    if ((dialog.style & WS_VISIBLE) && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

int DialogPointSize(HWND hwnd) {
    for (HWND at = hwnd; at; at = GetParent(at)) {
        if (LPARAM points = GetWindowLongPtrW(at, kPointSizeSlot)) return static_cast<int>(points);
        if (!(GetWindowStyle(at) & WS_CHILD)) break;
    }
    return kDefaultPointSize;
}

const DialogTemplate* FindDialogTemplate(HMODULE module, DWORD id, LANGID language) {
    DWORD size = 0;
    const void* data = FindModuleResource(module, RT_DIALOG, id, language, &size);
    // The resource is used in place as the structure itself, so its size must match exactly; the
    // result points into the resource data.
    if (!data || size != sizeof(DialogTemplate)) return nullptr;
    return static_cast<const DialogTemplate*>(data);
}
