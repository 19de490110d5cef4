/*
 * Turns the visible windows into one JSON document and a window's painted bitmap into a PNG.
 * TakeWindowSnapshot goes through the top-level windows, WindowOf describes one window with its
 * tree, and ControlOf adds the fields that suit a control's kind. Nothing is kept between calls:
 * the state is queried from the window layer anew. Handles are written as integers, which can be
 * turned back into the handle WindowBitmapPng takes.
 */
#include "platform/view/window_snapshot.h"

#include <algorithm>

#include "platform/module/module.h"
#include "platform/png/png_writer.h"
#include "platform/text/utf16.h"
#include "platform/window/dialog_font.h"
#include "platform/window/dialog_template.h"
#include "platform/window/gdi.h"
#include "platform/window/system_menu.h"
#include "platform/window/window_query.h"

namespace {

constexpr LANGID kJapanese = 1041;
constexpr DWORD kStaticAlignMask = SS_CENTER | SS_RIGHT;
constexpr DWORD kBlackRect = 0x0004;   // SS_BLACKRECT
constexpr DWORD kBlackFrame = 0x0007;  // SS_BLACKFRAME

// A static that draws a black rectangle or frame instead of text.
const char* StaticFrame(DWORD style) {
    // The kind is a number, not a set of flags, so it is compared as a whole: 0x0007 contains the
    // bit of 0x0004, and a bit test would take a frame for a rectangle.
    switch (style & SS_KIND_MASK) {
        case kBlackRect:
            return "blackrect";
        case kBlackFrame:
            return "blackframe";
        default:
            return "";
    }
}

std::string Utf8(const std::u16string& text) {
    return Utf16ToUtf8(text);
}

nlohmann::json Texts(const std::vector<std::u16string>& texts) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& text : texts) list.push_back(Utf8(text));
    return list;
}

// SS_CENTER is 1 and SS_RIGHT is 2, so the mask keeps the values 0 to 3; both 0 and 3 come out as
// "left".
const char* Alignment(DWORD style) {
    switch (style & kStaticAlignMask) {
        case SS_CENTER:
            return "center";
        case SS_RIGHT:
            return "right";
        default:
            return "left";
    }
}

// `origin` is the top-level window's client rectangle, of which only the left and top edges are
// used. A control whose left edge is at 130 in a client area starting at 104 gets x 26; one that
// starts left of or above the client area gets a negative position.
nlohmann::json ControlOf(const WindowDescription& d, const RECT& origin) {
    nlohmann::json control = {
        {"hwnd", reinterpret_cast<std::uintptr_t>(d.hwnd)},
        {"parent", reinterpret_cast<std::uintptr_t>(d.parent)},
        {"id", d.controlId},
        {"kind", ControlKindName(d.kind)},
        {"class", Utf8(d.className)},
        {"text", Utf8(d.text)},
        {"x", d.windowRect.left - origin.left},
        {"y", d.windowRect.top - origin.top},
        {"width", d.windowRect.right - d.windowRect.left},
        {"height", d.windowRect.bottom - d.windowRect.top},
        {"visible", d.shown},
        {"enabled", d.enabled},
        {"focused", d.focused},
        {"checked", d.control.check == BST_CHECKED},
        {"bitmap", d.bitmapVersion},
    };
    switch (d.kind) {
        case ControlKind::Text:
            control["align"] = Alignment(d.style);
            control["frame"] = StaticFrame(d.style);
            break;
        case ControlKind::PushButton:
            control["default"] = (d.style & kButtonKindMask) == BS_DEFPUSHBUTTON;
            break;
        case ControlKind::Edit:
            // Two numbers in braces become a JSON array, [start, end].
            control["selection"] = {d.control.selectionStart, d.control.selectionEnd};
            break;
        case ControlKind::ComboBox:
            control["items"] = Texts(d.listItems);
            control["selected"] = d.listSelection;
            break;
        case ControlKind::Tab:
            control["items"] = Texts(d.control.tabs);
            control["selected"] = d.control.tabSelection;
            break;
        case ControlKind::Trackbar:
            // A trackbar without automatic ticks reports 0. It then falls through to pick up the
            // range and position it shares with the up-down control.
            control["ticks"] = (d.style & TBS_AUTOTICKS) ? d.control.tickFrequency : 0;
            [[fallthrough]];
        case ControlKind::UpDown:
            control["min"] = d.control.rangeMin;
            control["max"] = d.control.rangeMax;
            control["position"] = d.control.position;
            break;
        default:
            break;
    }
    return control;
}

// The items of a window's system menu: what a click on its corner offers.
nlohmann::json SystemMenuOf(HWND hwnd, DWORD style) {
    nlohmann::json items = nlohmann::json::array();
    // Without a system menu the result is an empty array, not null, so "menu" has the same type
    // for every window.
    if (!(style & WS_SYSMENU)) return items;
    // As in the Win32 call, kFalse asks for the menu as it stands; a true value would reset it to
    // the default one.
    for (const MenuItem& item : GetMenuItems(GetSystemMenu(hwnd, kFalse))) {
        if (item.flags & MF_SEPARATOR) {
            items.push_back({{"separator", true}});
        } else {
            items.push_back({{"id", item.id}, {"text", Utf8(item.text)}});
        }
    }
    return items;
}

nlohmann::json WindowOf(HWND hwnd) {
    std::vector<WindowDescription> tree = DescribeWindowTree(hwnd);
    // An empty tree has no front element to read. The null returned instead makes
    // TakeWindowSnapshot leave the window out.
    if (tree.empty()) return nullptr;
    const WindowDescription& top = tree.front();
    const RECT& client = top.clientRect;
    nlohmann::json controls = nlohmann::json::array();
    // Entry 0 is the top-level window itself. The others, however deeply nested, are placed
    // against its client area and not against their own parents; "parent" keeps the nesting.
    for (std::size_t i = 1; i < tree.size(); ++i) controls.push_back(ControlOf(tree[i], client));
    int points = DialogPointSize(hwnd);
    // WS_CAPTION is made of two bits, and one of them alone is just a border style, so the caption
    // bar needs both. The client offset is relative to the window: edges at 100 and 104 give
    // clientX 4, and a control with x 26 then lies 30 pixels inside the window.
    return {
        {"hwnd", reinterpret_cast<std::uintptr_t>(hwnd)},
        {"caption", Utf8(top.text)},
        {"fontSize", DialogFontPixels(points)},
        {"lineHeight", BaseUnitsForPointSize(points).y},
        {"menu", SystemMenuOf(hwnd, top.style)},
        {"captionBar", (top.style & WS_CAPTION) == WS_CAPTION},
        {"x", top.windowRect.left},
        {"y", top.windowRect.top},
        {"width", top.windowRect.right - top.windowRect.left},
        {"height", top.windowRect.bottom - top.windowRect.top},
        {"clientX", client.left - top.windowRect.left},
        {"clientY", client.top - top.windowRect.top},
        {"enabled", top.enabled},
        {"bitmap", top.bitmapVersion},
        {"controls", std::move(controls)},
    };
}

}  // namespace

nlohmann::json TakeWindowSnapshot() {
    std::vector<HWND> frontFirst = EnumTopLevelWindows();
    nlohmann::json windows = nlohmann::json::array();
    // Walked from the back so that a reader drawing the list in order ends with the front window
    // on top.
    for (auto it = frontFirst.rbegin(); it != frontFirst.rend(); ++it) {
        if (!IsWindowVisible(*it)) continue;
        nlohmann::json window = WindowOf(*it);
        if (!window.is_null()) windows.push_back(std::move(window));
    }
    nlohmann::json families = nlohmann::json::array();
    for (const char* family : DialogFontFamilies()) families.push_back(family);
    // Every language other than Japanese is reported as "en".
    return {{"windows", std::move(windows)},
            {"language", UserInterfaceLanguage() == kJapanese ? "ja" : "en"},
            {"fontFamilies", std::move(families)}};
}

std::string WindowBitmapPng(HWND hwnd) {
    WindowBitmap bitmap;
    // A picture without area, or whose pixel count disagrees with its size, counts as none; the
    // loop and the encoder rely on that match. The cast widens the width first, so the product is
    // not computed in int.
    if (!CopyWindowBitmap(hwnd, &bitmap) || bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height)
        return {};
    std::vector<uint8_t> rgb(bitmap.pixels.size() * 3);
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
        const COLORREF c = bitmap.pixels[i];
        // A COLORREF holds red in its lowest byte, while the PNG row wants red first: 0x00FF8000
        // becomes the bytes 0x00, 0x80, 0xFF.
        rgb[i * 3] = static_cast<uint8_t>(c & 0xFF);
        rgb[i * 3 + 1] = static_cast<uint8_t>((c >> 8) & 0xFF);
        rgb[i * 3 + 2] = static_cast<uint8_t>((c >> 16) & 0xFF);
    }
    PngImage image = PackedPngImage(bitmap.width, bitmap.height, PngPixels::Rgb, rgb);
    image.srgb = false;
    std::string png, error;
    // A failed encoding looks to the caller like a window without a picture; the error text goes
    // no further.
    if (!EncodePng(image, png, error)) return {};
    return png;
}
