// The picture the print command works on: 8-bit red-green-blue pixels, lines
// top-down and packed (width x 3 bytes each), and the size limits every photo
// file is checked against before any pixel memory is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, top line first

    uint8_t* Line(int y) { return rgb.data() + static_cast<std::size_t>(y) * width * 3; }
    const uint8_t* Line(int y) const {
        return rgb.data() + static_cast<std::size_t>(y) * width * 3;
    }
};

// A photo larger than this on either side, or with more pixels in all, is
// refused: far beyond any camera, and it would take gigabytes once decoded.
inline constexpr int kMaxPhotoSide = 20000;
inline constexpr std::int64_t kMaxPhotoPixels = 200'000'000;

// Empty when a picture of width x height may be decoded, otherwise why not.
std::string PhotoSizeProblem(std::int64_t width, std::int64_t height);

// Sizes the picture's pixel memory (every byte 0). False when the memory
// cannot be had.
bool AllocatePicture(RgbPicture& picture, int width, int height);
