// Message boxes: a modal dialog with the icon, the text, the caption and the
// buttons the type asks for, sized to the text as it is drawn
// (dialog_font.h) and opened centred on its owner, answered by whoever presses one of its buttons
// (a person through control requests, a test through the window layer). A host may answer instead
// (SetMessageBoxAnswer): the box is then answered at once and never shown. Every box is traced
// ("messagebox caption= text= buttons= icon=") with its answer ("messagebox answer=<id>").
#pragma once

#include <functional>
#include <string>

#include "platform/window/window.h"

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONSTOP = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};

// Returns the button the host chooses, or 0 to let the box show.
using MessageBoxAnswer = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxAnswer(MessageBoxAnswer answer);

// The pressed button's ID (IDOK, IDCANCEL, IDYES, IDNO). Escape answers
// IDCANCEL where there is a Cancel button and IDOK in an OK-only box, and
// does nothing in a Yes/No box.
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
