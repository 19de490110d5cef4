// The trace of visible changes: when SVR47_UI_TRACE names a file, every
// change a person could see is appended to it as one line
//   <pid> hwnd=<n> [id=<control>] <event> [arguments]
// with texts as JSON strings (UTF-8, "\n" for a line break). Lines from
// several processes may share one file: each line is one append.
//
// Beside the file, listeners inside the process hear of the same changes
// (UiChangeListenerScope): a view of the windows follows them without
// reading the trace.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

struct HWND__;
using HWND = HWND__*;

// True when a trace file or a listener wants the changes.
bool UiTraceEnabled();
// Appends one line (the pid is added in front, the newline at the end) and
// tells the listeners.
void UiTrace(std::string_view line);
// A UTF-16 text as a quoted JSON string.
std::string UiTraceQuote(std::u16string_view text);

// Hears each change: the window it concerns (null for changes of no single
// window: message boxes, control requests) and the event, as the trace line
// has it without the pid. Called on the thread that made the change, possibly
// while the window layer holds its locks: a listener must not call the window
// layer; it notes the change and wakes its own thread, which then reads the
// windows through window_query.h.
using UiChangeListener = std::function<void(HWND hwnd, std::string_view event)>;

// Registers a listener for the scope's life.
class UiChangeListenerScope {
  public:
    explicit UiChangeListenerScope(UiChangeListener listener);
    ~UiChangeListenerScope();
    UiChangeListenerScope(const UiChangeListenerScope&) = delete;
    UiChangeListenerScope& operator=(const UiChangeListenerScope&) = delete;

  private:
    int id_;
};
