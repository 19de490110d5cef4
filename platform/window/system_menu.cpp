/*
 * Keeps one menu record per window in a map under a single mutex and hands out the record's
 * address as the menu handle. A handle is compared with the live records before use, so one that
 * matches none is refused or reads as empty. Choosing an item searches a copy of the items and
 * posts the command with no lock held.
 */
#include "platform/window/system_menu.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/window/ui_trace.h"

struct HMENU__ {
    HWND owner;
    std::vector<MenuItem> items;
};

namespace {

std::mutex menusLock;
std::map<HWND, std::unique_ptr<HMENU__>> menus;

std::vector<MenuItem> FirstItems() {
    return {
        {MF_STRING, SC_MOVE, u"&Move"}, {MF_SEPARATOR, 0, u""}, {MF_STRING, SC_CLOSE, u"&Close"}};
}

}  // namespace

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    if (!IsWindow(hwnd)) return nullptr;
    std::lock_guard guard(menusLock);
    auto& menu = menus[hwnd];
    // The new record is built before the old one is freed, so their addresses differ and a handle
    // to the old one does not match the new.
    if (!menu || revert) menu = std::make_unique<HMENU__>(HMENU__{hwnd, FirstItems()});
    return revert ? nullptr : menu.get();
}

bool AppendMenuW(HMENU menu, UINT flags, std::uintptr_t id, const WCHAR* text) {
    HWND owner;
    MenuItem item{flags, static_cast<UINT>(id), (flags & MF_SEPARATOR) || !text ? u"" : text};
    {
        std::lock_guard guard(menusLock);
        auto it = std::find_if(menus.begin(), menus.end(),
                               [&](const auto& entry) { return entry.second.get() == menu; });
        if (!menu || it == menus.end()) return false;
        menu->items.push_back(item);
        // Copied out so that tracing, which runs listeners, happens after the lock is released.
        owner = menu->owner;
    }
    if (UiTraceEnabled()) {
        std::string line = "hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(owner));
        if (flags & MF_SEPARATOR) {
            UiTrace(line + " menu separator");
        } else {
            UiTrace(line + " menu append id=" + std::to_string(item.id) +
                    " text=" + UiTraceQuote(item.text));
        }
    }
    return true;
}

std::vector<MenuItem> GetMenuItems(HMENU menu) {
    std::lock_guard guard(menusLock);
    for (const auto& [hwnd, m] : menus) {
        if (m.get() == menu) return m->items;
    }
    return {};
}

bool ChooseSystemMenuItem(HWND hwnd, UINT id) {
    // Null for a window that is gone; null matches no record, so the list is empty and the answer
    // false.
    HMENU menu = GetSystemMenu(hwnd, kFalse);
    auto items = GetMenuItems(menu);
    bool found = std::any_of(items.begin(), items.end(), [&](const MenuItem& item) {
        return !(item.flags & MF_SEPARATOR) && item.id == id;
    });
    if (!found) return false;
    if (UiTraceEnabled())
        UiTrace("hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)) +
                " menu choose id=" + std::to_string(id));
    return PostMessageW(hwnd, WM_SYSCOMMAND, id, 0);
}

void ForgetSystemMenu(HWND hwnd) {
    std::lock_guard guard(menusLock);
    menus.erase(hwnd);
}
