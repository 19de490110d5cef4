// The picture the print command works on: 8-bit red-green-blue pixels, lines
// top-down and packed (width x 3 bytes each), and the size limits every photo
// file is checked against before any pixel memory is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory/large_block.h"

// Picture samples: page-sized, so in large pages.
using PictureBytes = LargeVector<uint8_t>;

struct RgbPicture {
    int width = 0;
    int height = 0;
    PictureBytes rgb;  // width * height * 3 bytes, top line first

    uint8_t* Line(int y) { return rgb.data() + static_cast<std::size_t>(y) * width * 3; }
    const uint8_t* Line(int y) const {
        return rgb.data() + static_cast<std::size_t>(y) * width * 3;
    }
};

// A photo with more pixels than this is refused: far beyond any camera, and
// it would take gigabytes once decoded. A long side alone is no fault (a
// stitched panorama); the side limit only keeps the resampler's per-line
// tables small.
inline constexpr std::int64_t kMaxPhotoPixels = 200'000'000;
inline constexpr int kMaxPanoramaSide = 1'000'000;
// The largest side of a picture this program draws itself (the test chart).
inline constexpr int kMaxPhotoSide = 20000;

// All the memory a decoder may take for one photo: the picture itself and
// the decoder's own working buffers together.
inline constexpr std::int64_t kMaxPhotoBytes = kMaxPhotoPixels * 3;

// Empty when a picture of width x height may be decoded, otherwise why not.
// `workingBytesPerPixel` counts what the decoder keeps per pixel besides the
// 3 bytes of the picture (a whole-image buffer of its own, for instance).
std::string PhotoSizeProblem(std::int64_t width, std::int64_t height, int workingBytesPerPixel = 0);

// Sizes the picture's pixel memory (every byte 0). False when the memory
// cannot be had.
bool AllocatePicture(RgbPicture& picture, int width, int height);

// Reserves the memory of a picture that decoders then fill line by line with
// AppendLine, so that memory is only taken as the file's data arrives (a
// damaged file that claims a huge size costs nothing). False when the memory
// cannot be had.
bool ReservePicture(RgbPicture& picture, int width, int height);
// The next line of a reserved picture; lines come top first.
uint8_t* AppendLine(RgbPicture& picture);
