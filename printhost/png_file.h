// Writing 8-bit PNG files (grey or RGB) whole or not at all (see OutputFile).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/files/output_file.h"
#include "platform/win_types.h"

// `pixels` holds height lines of width x channels bytes, top line first;
// channels is 1 (grey) or 3 (red, green, blue). False with `error` set.
bool WritePng(const std::filesystem::path& path, std::size_t width, std::size_t height,
              int channels, std::span<const BYTE> pixels, std::string& error);
// The same without the commit (see WritePendingPng in png_writer.h): the
// finished output is handed back, or null with `error` set.
std::unique_ptr<OutputFile> WritePendingPng(const std::filesystem::path& path, std::size_t width,
                                            std::size_t height, int channels,
                                            std::span<const BYTE> pixels, std::string& error);
