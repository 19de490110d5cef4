// Writing 8-bit PNG files (RGB or grey) for previews and the test chart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class OutputFile;

enum class PngPixels { Grey = 1, Rgb = 3 };

// Writes width x height pixels whose lines start `stride` bytes apart from
// `firstLine` (the top line), whole or not at all (see OutputFile: "-" is
// standard output, devices and pipes are written in place). False with
// `error` naming the file and the reason; the old file is then untouched.
bool WritePng(const std::string& path, int width, int height, PngPixels pixels,
              const uint8_t* firstLine, std::ptrdiff_t stride, std::string& error);
// The same without the commit: the picture is written and finished under a
// temporary name (in place for a device, pipe or standard output), and the
// output handed back for the caller to commit, alone or with the other files
// of its job. Null with `error` set; the old file is then untouched.
std::unique_ptr<OutputFile> WritePendingPng(const std::string& path, int width, int height,
                                            PngPixels pixels, const uint8_t* firstLine,
                                            std::ptrdiff_t stride, std::string& error);
