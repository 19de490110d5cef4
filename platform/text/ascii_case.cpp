/*
 * Orders narrow strings byte by byte after folding A to Z to lower case. The equality test asks
 * the ordering for zero, so the two cannot disagree.
 */
#include "platform/text/ascii_case.h"

char AsciiFold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
    return AsciiCompareNoCase(a, b) == 0;
}

int AsciiCompareNoCase(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Compared unsigned, so that bytes from 0x80 up sort after ASCII even where char is
        // signed.
        auto x = static_cast<unsigned char>(AsciiFold(a[i]));
        auto y = static_cast<unsigned char>(AsciiFold(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal beginnings the shorter name comes first: "ab" before "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}
