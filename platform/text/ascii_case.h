// Case-insensitive comparison of narrow names the way the system compares
// file, key, section and driver names: ASCII letters fold, every other byte
// compares as it is.
#pragma once

#include <string_view>

char AsciiFold(char c);
bool AsciiEqualNoCase(std::string_view a, std::string_view b);
// Negative, zero or positive, ordering names the way folder listings sort.
int AsciiCompareNoCase(std::string_view a, std::string_view b);
