/*
 * Turns a key press into posted window messages and lets the receiving thread ask which modifiers
 * went with it. PressKeyWith packs the modifiers into lParam and posts to the focus window. When
 * the receiving thread reports the message through KeyboardMessageTaken, that lParam is stored for
 * the thread, and GetKeyState answers from the store. The report must therefore come before the
 * message is handled.
 */
#include "platform/window/keyboard.h"

#include "platform/window/ui_trace.h"

namespace {

constexpr LPARAM kShiftBit = LPARAM{1} << 25;
constexpr LPARAM kControlBit = LPARAM{1} << 26;
constexpr LPARAM kAltBit = LPARAM{1} << 29;
constexpr short kKeyDown = static_cast<short>(0x8000);

// Stays until the thread's next keyboard message, so handlers of other messages still read the
// last key's modifiers.
thread_local LPARAM heldWithLastKey = 0;

LPARAM ModifierBits(unsigned modifiers) {
    return ((modifiers & kShiftKey) ? kShiftBit : 0) |
           ((modifiers & kControlKey) ? kControlBit : 0) | ((modifiers & kAltKey) ? kAltBit : 0);
}

bool IsLetterOrDigit(WPARAM key) {
    return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
}

HWND FocusTarget(HWND topLevel) {
    HWND target = GetFocus(topLevel);
    return IsWindow(target) ? target : topLevel;
}

}  // namespace

bool PressKey(HWND topLevel, WPARAM virtualKey, bool systemKey) {
    return PressKeyWith(topLevel, virtualKey, systemKey ? kAltKey : kNoModifier);
}

bool PressKeyWith(HWND topLevel, WPARAM virtualKey, unsigned modifiers) {
    if (!IsWindow(topLevel)) return false;
    HWND target = FocusTarget(topLevel);
    bool systemKey = (modifiers & kAltKey) || virtualKey == VK_F10;
    if (UiTraceEnabled()) {
        UiTrace("hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(target)) + " key " +
                (systemKey ? "system " : "") + ((modifiers & kControlKey) ? "ctrl " : "") +
                ((modifiers & kShiftKey) ? "shift " : "") + std::to_string(virtualKey));
    }
    // F10 alone goes out as a system key without the Alt bit, so GetKeyState(VK_MENU) still
    // answers 0 for it.
    LPARAM held = ModifierBits(modifiers);
    if (!PostMessageW(target, systemKey ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, held))
        return false;
    if ((modifiers & kAltKey) && IsLetterOrDigit(virtualKey)) {
        // After IsLetterOrDigit, a value from 'A' up is a letter: 'A' (0x41) becomes 'a' (0x61),
        // while '5' stays 0x35.
        WPARAM character = virtualKey >= 'A' ? virtualKey - 'A' + 'a' : virtualKey;
        PostMessageW(target, WM_SYSCHAR, character, held);
    }
    return true;
}

bool IsKeyboardMessage(UINT message) {
    return message >= WM_KEYDOWN && message <= WM_SYSCHAR;
}

short GetKeyState(int virtualKey) {
    LPARAM bit = virtualKey == static_cast<int>(VK_SHIFT)     ? kShiftBit
                 : virtualKey == static_cast<int>(VK_CONTROL) ? kControlBit
                 : virtualKey == static_cast<int>(VK_MENU)    ? kAltBit
                                                              : 0;
    return (heldWithLastKey & bit) ? kKeyDown : 0;
}

void KeyboardMessageTaken(const MSG& message) {
    if (IsKeyboardMessage(message.message)) heldWithLastKey = message.lParam;
}
