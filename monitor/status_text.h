// The printer's message for a status code, as the message dialog shows it:
// one rule for the dialog and for every other place that shows the printer's
// state (the printer application's printer-state-message).
#pragma once

#include <string>

#include "platform/win_types.h"

// Whether the code shows no message (the dialog hides): HidesPopup of the
// code whose message it shows (status_codes.h).
bool StatusHidesMessage(int code);
// The message of `code` in `language` (English for any language but
// Japanese) with `detail` in its "%06X" field; empty for a code that shows
// none.
std::u16string StatusMessage(int code, DWORD detail, LANGID language);
