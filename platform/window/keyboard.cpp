/*
 * Turns a key press into a posted message for the focus window and sorts messages by number.
 */
#include "platform/window/keyboard.h"

#include "platform/window/ui_trace.h"

bool PressKey(HWND topLevel, WPARAM virtualKey, bool systemKey) {
    if (!IsWindow(topLevel)) return false;
    HWND target = GetFocus(topLevel);
    if (!IsWindow(target)) target = topLevel;
    if (UiTraceEnabled()) {
        UiTrace("hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(target)) + " key " +
                (systemKey ? "system " : "") + std::to_string(virtualKey));
    }
    return PostMessageW(target, systemKey ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, 0);
}

bool IsKeyboardMessage(UINT message) {
    // Spans 0x0100 to 0x0105, so releases and WM_CHAR count as well as presses.
    return message >= WM_KEYDOWN && message <= WM_SYSKEYUP;
}
