#include "platform/view/window_snapshot.h"

#include "platform/module/module.h"
#include "platform/text/utf16.h"
#include "platform/window/combo_box.h"
#include "platform/window/window_query.h"

namespace {

// The low bits of a button's and a static's style say what it is.
constexpr DWORD kButtonTypeMask = 0x0000000F;
constexpr DWORD kStaticTypeMask = 0x0000001F;
enum ButtonType : DWORD {
    kPushButton = 0,
    kDefaultPushButton = 1,
    kCheckBox = 2,
    kAutoCheckBox = 3,
    kRadioButton = 4,
    kThreeState = 5,
    kAutoThreeState = 6,
    kGroupBox = 7,
    kAutoRadioButton = 9,
};
enum StaticType : DWORD { kStaticLeft = 0, kStaticCenter = 1, kStaticRight = 2, kStaticIcon = 3 };
constexpr LANGID kJapanese = 1041;

ControlKind ButtonKind(DWORD style) {
    switch (style & kButtonTypeMask) {
        case kCheckBox:
        case kAutoCheckBox:
        case kThreeState:
        case kAutoThreeState:
            return ControlKind::CheckBox;
        case kRadioButton:
        case kAutoRadioButton:
            return ControlKind::RadioButton;
        case kGroupBox:
            return ControlKind::GroupBox;
        default:
            return ControlKind::Button;
    }
}

const char* Alignment(DWORD style) {
    switch (style & kStaticTypeMask) {
        case kStaticCenter:
            return "center";
        case kStaticRight:
            return "right";
        default:
            return "left";
    }
}

RECT RectOf(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return rect;
}

bool HasFrame(const std::u16string& className, DWORD style) {
    return className == u"#32770" || (style & WS_CAPTION) == WS_CAPTION;
}

void AddListItems(HWND hwnd, nlohmann::json& control) {
    ComboBox box;
    if (!box.Bind(GetParent(hwnd), GetDlgCtrlID(hwnd)) || box.GetSafeHwnd() != hwnd) return;
    nlohmann::json items = nlohmann::json::array();
    int count = box.GetCount();
    for (int i = 0; i < count; ++i) items.push_back(Utf16ToUtf8(box.GetLBText(i)));
    control["items"] = std::move(items);
    control["selected"] = box.GetCurSel();
}

nlohmann::json ControlOf(HWND hwnd, const RECT& client, HWND focus) {
    std::u16string className = GetClassNameW(hwnd);
    DWORD style = GetWindowStyle(hwnd);
    ControlKind kind = ControlKindOf(className, style);
    RECT r = RectOf(hwnd);
    nlohmann::json control = {
        {"hwnd", reinterpret_cast<std::uintptr_t>(hwnd)},
        {"id", GetDlgCtrlID(hwnd)},
        {"kind", ControlKindName(kind)},
        {"class", Utf16ToUtf8(className)},
        {"text", Utf16ToUtf8(GetWindowTextW(hwnd))},
        {"x", r.left - client.left},
        {"y", r.top - client.top},
        {"width", r.right - r.left},
        {"height", r.bottom - r.top},
        {"visible", (style & WS_VISIBLE) != 0},
        {"enabled", (style & WS_DISABLED) == 0},
        {"focused", hwnd == focus},
        {"checked", false},
    };
    if (kind == ControlKind::Label) control["align"] = Alignment(style);
    if (kind == ControlKind::DropDownList) AddListItems(hwnd, control);
    return control;
}

nlohmann::json WindowOf(HWND hwnd) {
    std::u16string className = GetClassNameW(hwnd);
    DWORD style = GetWindowStyle(hwnd);
    RECT r = RectOf(hwnd);
    bool framed = HasFrame(className, style);
    int clientX = framed ? kWindowFrameWidth : 0;
    int clientY = clientX + ((style & WS_CAPTION) == WS_CAPTION ? kWindowCaptionHeight : 0);
    HWND focus = GetFocus(hwnd);
    nlohmann::json controls = nlohmann::json::array();
    // Child rectangles are relative to the window's origin; the page places
    // them inside the client area.
    for (HWND child : GetChildWindows(hwnd)) controls.push_back(ControlOf(child, r, focus));
    return {
        {"hwnd", reinterpret_cast<std::uintptr_t>(hwnd)},
        {"caption", Utf16ToUtf8(GetWindowTextW(hwnd))},
        {"captionBar", (style & WS_CAPTION) == WS_CAPTION},
        {"x", r.left},
        {"y", r.top},
        {"width", r.right - r.left},
        {"height", r.bottom - r.top},
        {"clientX", clientX},
        {"clientY", clientY},
        {"enabled", (style & WS_DISABLED) == 0},
        {"controls", std::move(controls)},
    };
}

}  // namespace

const char* ControlKindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::Button:
            return "button";
        case ControlKind::CheckBox:
            return "checkbox";
        case ControlKind::RadioButton:
            return "radio";
        case ControlKind::GroupBox:
            return "groupbox";
        case ControlKind::Label:
            return "label";
        case ControlKind::Icon:
            return "icon";
        case ControlKind::DropDownList:
            return "list";
        case ControlKind::Edit:
            return "edit";
        case ControlKind::Trackbar:
            return "trackbar";
        case ControlKind::Spinner:
            return "spinner";
        case ControlKind::Tabs:
            return "tabs";
        case ControlKind::Painted:
            return "painted";
    }
    return "painted";
}

ControlKind ControlKindOf(const std::u16string& className, DWORD style) {
    if (Utf16EqualNoCase(className, u"BUTTON")) return ButtonKind(style);
    if (Utf16EqualNoCase(className, u"STATIC"))
        return (style & kStaticTypeMask) == kStaticIcon ? ControlKind::Icon : ControlKind::Label;
    if (Utf16EqualNoCase(className, u"COMBOBOX")) return ControlKind::DropDownList;
    if (Utf16EqualNoCase(className, u"EDIT")) return ControlKind::Edit;
    if (Utf16EqualNoCase(className, u"msctls_trackbar32")) return ControlKind::Trackbar;
    if (Utf16EqualNoCase(className, u"msctls_updown32")) return ControlKind::Spinner;
    if (Utf16EqualNoCase(className, u"SysTabControl32")) return ControlKind::Tabs;
    return ControlKind::Painted;
}

nlohmann::json TakeWindowSnapshot() {
    nlohmann::json windows = nlohmann::json::array();
    for (HWND hwnd : GetTopLevelWindows()) {
        if (IsWindowVisible(hwnd)) windows.push_back(WindowOf(hwnd));
    }
    return {{"windows", std::move(windows)},
            {"language", UserInterfaceLanguage() == kJapanese ? "ja" : "en"}};
}
