#include "render/image.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// A print's pixels are touched once, page by page: on a virtual machine a
// fault per 4 KiB page costs more than the work on the page itself, so the
// whole 2 MiB blocks inside a large image are asked for as huge pages (a
// hint only; where the system has none nothing changes).
void AdviseHugePages(BYTE* bytes, std::size_t total) {
    if (total < 2 * kHugePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + total) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool Allocate(PDImage& image, const RECTL& rect, int bytesPerPixel, LONG strideSign,
              const BYTE* fill) {
    image.Free();
    std::int64_t width = static_cast<std::int64_t>(rect.right) - rect.left;
    std::int64_t height = static_cast<std::int64_t>(rect.bottom) - rect.top;
    if (width <= 0 || height <= 0 || width * bytesPerPixel > 0x7FFFFFFF) return false;
    std::size_t lineBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    std::size_t total = lineBytes * static_cast<std::size_t>(height);
    image.owned.reset(new (std::nothrow) BYTE[total]);
    if (!image.owned) return false;
    AdviseHugePages(image.owned.get(), total);
    if (fill) std::memset(image.owned.get(), *fill, total);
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
