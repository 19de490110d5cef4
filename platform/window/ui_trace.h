// The trace of visible changes: when SVR47_UI_TRACE names a file, every
// change a person could see is appended to it as one line
//   <pid> hwnd=<n> [id=<control>] <event> [arguments]
// with texts as JSON strings (UTF-8, "\n" for a line break). Lines from
// several processes may share one file: each line is one append.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

// True when the trace file is open or a change listener is registered: the
// callers build their lines only then.
bool UiTraceEnabled();
// Appends one line (the pid is added in front, the newline at the end).
void UiTrace(std::string_view line);
// A UTF-16 text as a quoted JSON string.
std::string UiTraceQuote(std::u16string_view text);

// A change listener is told after every traced change, on the thread that
// made it (often with window locks held): it must only take note and return.
// The returned number removes it again.
using UiChangeListener = void (*)(void* context);
int AddUiChangeListener(UiChangeListener listener, void* context);
void RemoveUiChangeListener(int id);
