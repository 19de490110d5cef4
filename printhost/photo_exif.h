// What a photo's EXIF block says about how it is meant to be seen: the
// orientation tag, and whether the camera took it in Adobe RGB. Read with
// libexif from a JPEG's APP1 marker or a PNG's eXIf chunk.
#pragma once

#include <cstdint>
#include <span>

struct ExifFacts {
    int orientation = 1;    // 1..8; 1 when absent or damaged
    bool adobeRgb = false;  // ColorSpace 2, or "Uncalibrated" with InteropIndex "R03"
};

// `block` is the TIFF structure of the EXIF data, with or without the
// "Exif\0\0" header a JPEG marker puts before it. A damaged block gives the
// defaults.
ExifFacts ReadExif(std::span<const std::uint8_t> block);
