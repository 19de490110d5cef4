/*
 * Recolours 24-bit pixels in place, sending each byte through its own channel's table. The pixel
 * start and byte budget are settled first, then the row layout is checked against that budget
 * before anything is written.
 */
#include "common/dib_mapping.h"

#include <cstdint>

namespace {

// Where the pixels start and how many bytes follow them; false for a header
// that cannot hold its own pixels.
bool LocatePixels(BITMAPINFOHEADER* dib, BYTE*& bits, std::size_t& size) {
    if (bits) return true;
    if (size < sizeof(BITMAPINFOHEADER) || dib->biSize < sizeof(BITMAPINFOHEADER) ||
        dib->biSize > size) {
        return false;
    }
    bits = reinterpret_cast<BYTE*>(dib) + dib->biSize;
    size -= dib->biSize;
    return true;
}

}  // namespace

bool MapDibPixels(BITMAPINFOHEADER* dib, BYTE* bits, std::size_t size, const BYTE* red,
                  const BYTE* green, const BYTE* blue) {
    if (!dib || !LocatePixels(dib, bits, size)) return false;
    const std::int64_t width = dib->biWidth;
    const std::int64_t height = dib->biHeight;
    if (width <= 0 || height == 0) return false;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * 3;
    // Rounds up to four bytes: width 5 gives 15 colour bytes and a stride of 16. The inner loop
    // stops at rowBytes, so padding stays untouched.
    const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
    // Dividing avoids a rows * stride product that could overflow; with size 100 and stride 16,
    // six rows fit.
    if (stride > size || rows > size / stride) return false;
    for (std::uint64_t row = 0; row < rows; ++row) {
        BYTE* pixel = bits + row * stride;
        for (std::uint64_t n = 0; n < rowBytes; n += 3) {
            pixel[n] = blue[pixel[n]];
            pixel[n + 1] = green[pixel[n + 1]];
            pixel[n + 2] = red[pixel[n + 2]];
        }
    }
    return true;
}
