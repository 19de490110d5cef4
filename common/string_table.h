// The drivers' string table in English (1033) and Japanese (1041). The
// interface library carries all of it; the rendering library only the model
// name (16) and the port name (800), in Japanese.
#pragma once

#include <span>

#include "platform/module/module.h"

std::span<const StringEntry> EnglishStrings();
std::span<const StringEntry> JapaneseStrings();

inline constexpr int kStringModelName = 16;
inline constexpr int kStringPortName = 800;
