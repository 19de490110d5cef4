// The one PNG encoder: 8-bit grey or RGB pictures, into memory (the view's
// window pictures) or into files written whole or not at all (previews,
// proofs, decoded prints, the test chart; see OutputFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class OutputFile;

enum class PngPixels { Grey = 1, Rgb = 3 };

// width x height pixels whose lines start `stride` bytes apart from
// `firstLine` (the top line).
struct PngImage {
    int width = 0;
    int height = 0;
    PngPixels pixels = PngPixels::Rgb;
    const uint8_t* firstLine = nullptr;
    std::ptrdiff_t stride = 0;
    // Marked as sRGB, as the pictures people open are; the view's window
    // pictures go to a browser that takes them as sRGB anyway.
    bool srgb = true;
};

// A picture whose lines follow one another, top line first, in `bytes` of
// exactly width x height x channels; an empty image (which no writer takes)
// when `bytes` holds another size or a side is too long.
PngImage PackedPngImage(std::size_t width, std::size_t height, PngPixels pixels,
                        std::span<const uint8_t> bytes);

// The PNG file's bytes; false with `error` set.
bool EncodePng(const PngImage& image, std::string& png, std::string& error);

// Writes the picture to `path` whole or not at all ("-" is standard output,
// devices and pipes are written in place). False with `error` naming the
// file and the reason; the old file is then untouched.
bool WritePng(const std::string& path, const PngImage& image, std::string& error);
// The same without the commit: the picture is written and finished under a
// temporary name (in place for a device, pipe or standard output), and the
// output handed back for the caller to commit, alone or with the other files
// of its job. Null with `error` set; the old file is then untouched.
std::unique_ptr<OutputFile> WritePendingPng(const std::string& path, const PngImage& image,
                                            std::string& error);
