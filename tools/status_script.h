// The status script of the printer stand-in: the sequence of job statuses
// it reports. One step a line (or one --step argument):
//   <code> <detail> <button type> <reset flag> <hold milliseconds>
// numbers in decimal or 0x hexadecimal, code and detail signed 32-bit;
// '#' starts a comment. A step lasts its hold time from when it was first
// reported; the last step lasts for ever.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct StatusStep {
    INT code;
    INT detail;
    INT button;
    INT reset;
    DWORD holdMs;
};

// Nothing, and `error` naming the line and field, when the text is damaged.
std::optional<std::vector<StatusStep>> ParseStatusScript(const std::string& text,
                                                         const std::string& source,
                                                         std::string& error);
