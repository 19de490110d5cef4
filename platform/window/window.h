// Headless windows: window classes, top-level windows and child controls,
// per-thread message queues, sent (synchronous, across threads) and posted
// messages, visibility, enabling, text, focus, placement and z-order.
//
// Nothing is drawn. Every change a person could see is traced, one line each,
// to the file named by SVR47_UI_TRACE (see ui_trace.h), and a person or a test
// can press a button from outside through control requests (ui_control.h).
//
// Windows belong to the thread that created them; messages to them are
// handled on that thread. A window's behaviour comes from its WindowHandler,
// or from the default procedure of its class.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/module/module.h"
#include "platform/win_types.h"

struct HWND__;
using HWND = HWND__*;
struct HICON__;
using HICON = HICON__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = WORD;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_USER = 0x0400;
// A press on a push button as the window layer delivers it (the press
// arrives at the button's thread; the button then notifies its parent).
inline constexpr UINT WM_BUTTON_PRESS = 0x7F01;

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD DS_MODALFRAME = 0x00000080;
inline constexpr DWORD DS_SETFONT = 0x00000040;
inline constexpr DWORD BS_PUSHBUTTON = 0x00000000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
inline constexpr DWORD SS_CENTER = 0x00000001;
inline constexpr DWORD CS_BYTEALIGNWINDOW = 0x00002000;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int ICON_SMALL = 0;
inline constexpr int ICON_BIG = 1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr WORD BN_CLICKED = 0;
// Key state flags of the mouse messages' wParam.
inline constexpr WPARAM MK_LBUTTON = 0x0001;

// Slots of a window read and written with Get/SetWindowLongPtrW. The dialog
// slots are those of the dialog manager: the message result of WM_NOTIFY and
// the other answers a dialog procedure cannot return directly, and a free
// slot for the dialog's owner.
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_USER = 16;

// The header of every WM_NOTIFY notification.
struct NMHDR {
    HWND hwndFrom;
    std::uintptr_t idFrom;
    UINT code;
};

struct POINT {
    LONG x;
    LONG y;
};

constexpr LPARAM MakeLParam(int low, int high) {
    return static_cast<LPARAM>(static_cast<std::uint32_t>(static_cast<WORD>(low)) |
                               (static_cast<std::uint32_t>(static_cast<WORD>(high)) << 16));
}
// The signed coordinates packed into a mouse message's lParam.
constexpr int GetXLParam(LPARAM value) {
    return static_cast<short>(value & 0xFFFF);
}
constexpr int GetYLParam(LPARAM value) {
    return static_cast<short>((value >> 16) & 0xFFFF);
}

constexpr WPARAM MakeWParam(WORD low, WORD high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}
constexpr WORD LoWord(WPARAM value) {
    return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD HiWord(WPARAM value) {
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}

// What a window does with its messages.
class WindowHandler {
  public:
    virtual ~WindowHandler() = default;
    virtual LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

struct WNDCLASSW {
    UINT style;
    int cbClsExtra;
    int cbWndExtra;
    HICON hIcon;
    std::uintptr_t hbrBackground;
    const WCHAR* lpszMenuName;
    const WCHAR* lpszClassName;
};

// Registers a class; 0 when the name is empty or already registered.
ATOM RegisterClassW(const WNDCLASSW& windowClass);
bool GetClassInfoW(const WCHAR* className, WNDCLASSW* windowClass);

// Creates a window owned by the calling thread. The classes "BUTTON",
// "STATIC" and "#32770" (dialog) are always known; others must be registered.
// WM_CREATE reaches the handler before the window becomes visible; a result
// of -1 there destroys the window and returns null.
HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style, int x,
                     int y, int width, int height, HWND parent, int controlId,
                     WindowHandler* handler);
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Waits for the next posted message, handling messages sent from other
// threads meanwhile. False on WM_QUIT (its wParam is the exit code).
bool GetMessageW(MSG* message);
LRESULT DispatchMessageW(const MSG& message);
// Takes the next posted message without waiting (sent messages are handled
// first); false when none waits.
bool PeekMessageW(MSG* message);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Runs `call` on the window's thread when that thread's message loop reaches
// it, after every message posted to the thread before it (it is never
// returned as a message). False when the window is gone; a call whose thread
// ends first is dropped without running.
bool PostCall(HWND hwnd, std::function<void()> call);

// Makes sure the calling thread has a message queue (threads get one on
// their first window call; a thread that must receive thread messages before
// that asks for it here).
void EnsureMessageQueue();
// An extra descriptor GetMessageW on the calling thread waits for; when it
// polls readable, `ready` runs on that thread. One per thread.
void SetMessageWaitHook(int fd, void (*ready)(void* context), void* context);

bool ShowWindow(HWND hwnd, int command);
bool UpdateWindow(HWND hwnd);
bool IsWindowVisible(HWND hwnd);
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
// Sets the text; an edit field gets it through WM_SETTEXT (and tells its
// parent with EN_CHANGE).
bool SetWindowTextW(HWND hwnd, const WCHAR* text);
// Stores the text without telling the window (the default of WM_SETTEXT).
bool StoreWindowText(HWND hwnd, const WCHAR* text);
std::u16string GetWindowTextW(HWND hwnd);
HWND GetDlgItem(HWND dialog, int controlId);
int GetDlgCtrlID(HWND hwnd);
bool SetDlgItemTextW(HWND dialog, int controlId, const WCHAR* text);
HWND GetParent(HWND hwnd);
DWORD GetWindowThreadId(HWND hwnd);
DWORD GetWindowStyle(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus(HWND topLevel);

LPARAM GetWindowLongPtrW(HWND hwnd, int index);
// The previous value; 0 for no window.
LPARAM SetWindowLongPtrW(HWND hwnd, int index, LPARAM value);

// The window's rectangle in screen coordinates. A child's own placement
// (CreateWindowExW, MoveWindow) is relative to its parent's client area.
bool GetWindowRect(HWND hwnd, RECT* rect);
// The client area: its size, with its origin at 0, 0.
bool GetClientRect(HWND hwnd, RECT* rect);
// The frame between a window's edges and its client area (left, top, right
// and bottom widths); a captioned dialog has one, other windows none.
bool SetWindowFrame(HWND hwnd, const RECT& frame);
bool ScreenToClient(HWND hwnd, POINT* point);
bool ClientToScreen(HWND hwnd, POINT* point);
// The deepest visible child of `parent` (or `parent` itself) holding `point`
// in `parent`'s client coordinates; statics and group boxes let the point
// through to their parent, as they do for the mouse.
HWND ChildWindowFromPoint(HWND parent, POINT point);

// Mouse capture: while a window holds it, every mouse message of its
// thread's windows goes to that window.
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);
// `insertAfter` null brings a top-level window to the front; a sibling of a
// child window places the child right after it among its parent's children
// (the tab order and what lies above what).
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// The z-order place of a top-level window: higher is nearer the front.
std::uint64_t GetZOrder(HWND hwnd);
bool IsTopmost(HWND hwnd);
HICON GetWindowIcon(HWND hwnd, int which);

int GetSystemMetrics(int index);
HWND GetDesktopWindow();

// Delivers a press to a push button: it reaches the button's thread, and the
// button notifies its parent with WM_COMMAND (BN_CLICKED) when it is visible
// and enabled at that moment. False when `button` is no window.
bool PressButton(HWND button);
// Top-level visible windows whose caption is `caption`, front first.
std::vector<HWND> FindVisibleWindows(const std::u16string& caption);
// Every top-level window (visible or not), front first.
std::vector<HWND> EnumTopLevelWindows();
// The children of a window in creation order.
std::vector<HWND> GetChildWindows(HWND hwnd);
std::u16string GetClassNameW(HWND hwnd);

// Icons are resources of type RT_ICON (3) in a module; the handle names the
// resource and carries its id for tracing. With no module, the system's own
// icons (IDI_..., system_icons.h).
inline constexpr DWORD RT_ICON = 3;
HICON LoadIconW(HMODULE module, DWORD id);
DWORD IconId(HICON icon);
// The icon's picture as its resource holds it.
bool IconImage(HICON icon, const void** data, DWORD* size);

// Replaces the handler of a window (null: the class's default procedure).
bool SetWindowHandler(HWND hwnd, WindowHandler* handler);
