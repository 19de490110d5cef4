// Conversions between the UTF-16 text of the records and UTF-8 strings.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Length of a NUL-terminated UTF-16 string, reading at most `limit` units.
std::size_t Utf16Length(const WCHAR* text, std::size_t limit = static_cast<std::size_t>(-1));

// Case-insensitive comparison the way the system compares driver and printer
// names: ASCII letters fold, every other unit compares as it is.
bool Utf16EqualNoCase(std::u16string_view a, std::u16string_view b);
