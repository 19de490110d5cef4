// Writing 8-bit PNG files (grey or RGB) whole or not at all (see OutputFile).
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "platform/win_types.h"

// `pixels` holds height lines of width x channels bytes, top line first;
// channels is 1 (grey) or 3 (red, green, blue). False with `error` set.
bool WritePng(const std::filesystem::path& path, std::size_t width, std::size_t height,
              int channels, std::span<const BYTE> pixels, std::string& error);
