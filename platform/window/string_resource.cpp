/*
 * Finds one string by walking the length-prefixed UTF-16 strings of its block of sixteen, checking
 * each length against the block's end.
 */
#include "platform/window/string_resource.h"

std::optional<std::u16string> LoadStringW(HMODULE module, DWORD id, LANGID language) {
    DWORD size = 0;
    // Id 35 is in block 3 (35 / 16 + 1), at slot 3 (35 % 16).
    const void* data = FindModuleResource(module, RT_STRING, id / 16 + 1, language, &size);
    if (!data) return std::nullopt;
    const auto* units = static_cast<const char16_t*>(data);
    std::size_t count = size / sizeof(char16_t);
    std::size_t pos = 0;
    for (DWORD slot = 0; slot < 16; ++slot) {
        if (pos >= count) return std::nullopt;
        std::size_t length = units[pos++];
        if (length > count - pos) return std::nullopt;
        if (slot == id % 16) {
            if (length == 0) return std::nullopt;
            return std::u16string(units + pos, length);
        }
        pos += length;
    }
    return std::nullopt;
}
