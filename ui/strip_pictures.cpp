/*
 * Builds the ramp of one preview strip in memory as a complete bitmap file: both headers, then the
 * rows of pixels. Height and colour come from tables indexed by the strip number, which must be 0
 * to 3.
 */
#include "ui/strip_pictures.h"

#include <cstdint>

namespace {

constexpr int kRampWidth = 256;
constexpr int kRampHeights[kStripCount] = {20, 20, 16, 20};
constexpr int kRampUnits[kStripCount][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};

// Appends the low `bytes` bytes, lowest first, whatever the host's byte order: 768 in four bytes
// becomes 00 03 00 00.
void PutLe(std::vector<BYTE>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace

std::vector<BYTE> StripRampFile(int strip) {
    constexpr std::uint32_t kFileHeader = 14, kInfoHeader = 40;
    constexpr std::uint32_t kStride = kRampWidth * 3;  // already a multiple of 4
    const int height = kRampHeights[strip];
    const std::uint32_t pixels = kStride * static_cast<std::uint32_t>(height);
    std::vector<BYTE> file;
    file.push_back('B');
    file.push_back('M');
    // For a height of 20 the pixels take 768 * 20 = 15360 bytes and the file 15414.
    PutLe(file, kFileHeader + kInfoHeader + pixels, 4);
    PutLe(file, 0, 4);
    PutLe(file, kFileHeader + kInfoHeader, 4);
    PutLe(file, kInfoHeader, 4);
    PutLe(file, kRampWidth, 4);
    PutLe(file, static_cast<std::uint32_t>(height), 4);
    PutLe(file, 1, 2);
    PutLe(file, 24, 2);
    PutLe(file, 0, 4);
    PutLe(file, pixels, 4);
    for (int i = 0; i < 4; ++i) PutLe(file, 0, 4);
    const int* unit = kRampUnits[strip];
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < kRampWidth; ++x) {
            // Bitmap pixels are stored blue, green, red, so the units are read backwards.
            file.push_back(static_cast<BYTE>(x * unit[2]));
            file.push_back(static_cast<BYTE>(x * unit[1]));
            file.push_back(static_cast<BYTE>(x * unit[0]));
        }
    }
    return file;
}
