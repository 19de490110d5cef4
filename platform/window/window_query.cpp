/*
 * Collects the state of one window into a single record, and does this for a whole tree by working
 * through a queue of handles, level by level.
 */
#include "platform/window/window_query.h"

#include "platform/window/combo_box.h"

namespace {

HWND TopLevelOf(HWND hwnd) {
    while (hwnd && (GetWindowStyle(hwnd) & WS_CHILD) && GetParent(hwnd)) hwnd = GetParent(hwnd);
    return hwnd;
}

// GetClientRect starts at 0, 0, so right and bottom are the width and height: an origin of 100, 50
// and a 300 by 200 client area give 100, 50, 400, 250.
RECT ClientInScreen(HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

}  // namespace

bool DescribeWindow(HWND hwnd, WindowDescription* d) {
    if (!d || !IsWindow(hwnd)) return false;
    *d = WindowDescription{};
    d->hwnd = hwnd;
    d->parent = GetParent(hwnd);
    d->className = GetClassNameW(hwnd);
    d->kind = ControlKindOf(hwnd);
    d->controlId = GetDlgCtrlID(hwnd);
    d->text = GetWindowTextW(hwnd);
    d->style = GetWindowStyle(hwnd);
    GetWindowRect(hwnd, &d->windowRect);
    d->clientRect = ClientInScreen(hwnd);
    d->visibleFlag = d->style & WS_VISIBLE;
    d->shown = IsWindowVisible(hwnd);
    d->enabled = IsWindowEnabled(hwnd);
    // GetFocus takes the top-level window here, so a child has to be traced up to it first.
    d->focused = GetFocus(TopLevelOf(hwnd)) == hwnd;
    d->topmost = IsTopmost(hwnd);
    d->zOrder = GetZOrder(hwnd);
    ControlStateOf(hwnd, &d->control);
    ComboBoxItems(hwnd, &d->listItems, &d->listSelection);
    d->iconId = IconId(d->control.icon);
    d->bitmapVersion = WindowBitmapVersion(hwnd);
    return true;
}

std::vector<WindowDescription> DescribeWindowTree(HWND hwnd) {
    std::vector<WindowDescription> tree;
    std::vector<HWND> pending{hwnd};
    while (!pending.empty()) {
        HWND next = pending.front();
        pending.erase(pending.begin());
        WindowDescription d;
        // A window gone since it was queued is skipped, and its children with it.
        if (!DescribeWindow(next, &d)) continue;
        tree.push_back(d);
        auto children = GetChildWindows(next);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return tree;
}
