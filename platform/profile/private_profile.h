// Private profile files (INF and INI files) read the way the system's profile
// reader reads them:
//   [Section]
//   key = value
// Section and key names compare case-insensitively; blanks around names and
// values are dropped; a value enclosed in a pair of double or single quotes
// loses the pair; the first section of a name and its first key of a name
// count. Keys are taken literally (a key written with quotes is found only by
// its quoted name), and nothing is expanded (%strkey% stays as it is). Files
// in UTF-16 with a byte-order mark are read as text too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

// The value of [section] key in profile text; nothing when absent.
std::optional<std::string> FindProfileString(std::string_view text, std::string_view section,
                                             std::string_view key);

// Copies the value (or `defaultValue`, or an empty text when that is null) to
// `buffer`, cut to `size` - 1 characters, and returns the count copied.
// `fileName` is a Windows path, or a bare name in the Windows folder. Both the
// section and the key must be given.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName);
