// Strings of a module's string table, found by number in a language.
#pragma once

#include <optional>
#include <string>

#include "platform/module/module.h"

// The text of string `id` in `language` (any language when that one is
// absent); nothing when the module has no such string or its block is damaged.
std::optional<std::u16string> LoadStringW(HMODULE module, DWORD id, LANGID language);
