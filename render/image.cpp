#include "render/image.h"

#include <cstdint>
#include <cstring>

namespace {

bool Allocate(PDImage& image, const RECTL& rect, int bytesPerPixel, LONG strideSign,
              const BYTE* fill) {
    image.Free();
    std::int64_t width = static_cast<std::int64_t>(rect.right) - rect.left;
    std::int64_t height = static_cast<std::int64_t>(rect.bottom) - rect.top;
    if (width <= 0 || height <= 0 || width * bytesPerPixel > 0x7FFFFFFF) return false;
    std::size_t lineBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    std::size_t total = lineBytes * static_cast<std::size_t>(height);
    image.owned = LargeBlock(total);
    if (!image.owned) return false;
    // A fresh block reads as zeros already.
    if (fill && *fill != 0) std::memset(image.owned.get(), *fill, total);
    image.bits = image.owned.get();
    image.stride = strideSign < 0 ? -static_cast<LONG>(lineBytes) : static_cast<LONG>(lineBytes);
    image.rect = rect;
    return true;
}

}  // namespace

bool AllocateImage(PDImage& image, const RECTL& rect, int bytesPerPixel, LONG strideSign,
                   BYTE fill) {
    return Allocate(image, rect, bytesPerPixel, strideSign, &fill);
}

bool AllocateImageUnfilled(PDImage& image, const RECTL& rect, int bytesPerPixel, LONG strideSign) {
    return Allocate(image, rect, bytesPerPixel, strideSign, nullptr);
}
