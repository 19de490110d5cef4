/*
 * Sizes, allocates and fills the pixel block behind an image record, and passes one block from an
 * 8-bit print on to its 16-bit print. The three allocating calls go through one helper, which lays
 * the lines at the end of the block: a plain image takes all of its block, a sheet leaves the
 * first half free. SharesSheetBlock and TakeSheetFor16 work that layout out again from the
 * rectangle, so the helper and both checks must change together.
 */
#include "render/image.h"

#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/system/usable_cores.h"

namespace {

// Above this a fill is shared with a second thread: filling a new block is
// mostly taking its memory pages, which two cores do side by side.
constexpr std::size_t kFillBytesPerThread = std::size_t{4} << 20;

// The two halves do not overlap, so the threads need no lock, and the join keeps the caller from
// seeing a part-filled block. The split starts at 8 MiB.
void Fill(BYTE* bytes, BYTE value, std::size_t count) {
    if (count < 2 * kFillBytesPerThread || CoresForEachJob() < 2) {
        std::memset(bytes, value, count);
        return;
    }
    const std::size_t half = count / 2;
    std::thread second;
    try {
        second = std::thread([=] { std::memset(bytes + half, value, count - half); });
    } catch (const std::system_error&) {
        // No thread could be started, so this one fills the second half too, and joinable() is
        // false below.
        std::memset(bytes + half, value, count - half);
    }
    std::memset(bytes, value, half);
    if (second.joinable()) second.join();
}

constexpr int kSheetBytesPerPixel = 3;
constexpr int kRoomBytesPerPixel = 6;  // the 16-bit print made in the same block

// Allocates room for `blockBytesPerPixel` a pixel and lays the image's lines
// at the end of it.
bool Allocate(PDImage& image, const RECTL& rect, int bytesPerPixel, LONG strideSign,
              const BYTE* fill, int blockBytesPerPixel) {
    image.Free();
    std::int64_t width = static_cast<std::int64_t>(rect.right) - rect.left;
    std::int64_t height = static_cast<std::int64_t>(rect.bottom) - rect.top;
    // The limit is on the block's wider line, so that a sheet's stride still fits a LONG when it
    // is doubled for 16 bits.
    if (width <= 0 || height <= 0 || width * blockBytesPerPixel > 0x7FFFFFFF) return false;
    std::size_t lineBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    std::size_t total = lineBytes * static_cast<std::size_t>(height);
    std::size_t block =
        static_cast<std::size_t>(width * blockBytesPerPixel) * static_cast<std::size_t>(height);
    image.owned = LargeBlock(block);
    if (!image.owned) return false;
    // For a 100 x 10 sheet the block is 6000 bytes and the image 3000, so bits starts at byte
    // 3000; with equal pixel sizes the difference is 0.
    image.bits = image.owned.get() + (block - total);
    if (fill) Fill(image.bits, *fill, total);
    image.stride = strideSign < 0 ? -static_cast<LONG>(lineBytes) : static_cast<LONG>(lineBytes);
    image.rect = rect;
    return true;
}

std::size_t ImageBytes(const PDImage& image, int bytesPerPixel) {
    return static_cast<std::size_t>(image.Width()) * bytesPerPixel *
           static_cast<std::size_t>(image.Height());
}

}  // namespace

bool AllocateImage(PDImage& image, const RECTL& rect, int bytesPerPixel, LONG strideSign,
                   BYTE fill) {
    return Allocate(image, rect, bytesPerPixel, strideSign, &fill, bytesPerPixel);
}

bool AllocateImageUnfilled(PDImage& image, const RECTL& rect, int bytesPerPixel, LONG strideSign) {
    return Allocate(image, rect, bytesPerPixel, strideSign, nullptr, bytesPerPixel);
}

bool AllocateSheet(PDImage& image, const RECTL& rect, LONG strideSign, BYTE fill) {
    return Allocate(image, rect, kSheetBytesPerPixel, strideSign, &fill, kRoomBytesPerPixel);
}

// Comparing the doubled stride also compares its sign, so both images must store their lines in
// the same order.
bool SharesSheetBlock(const PDImage& image8, const PDImage& image16) {
    const std::size_t bytes16 = ImageBytes(image16, kRoomBytesPerPixel);
    return image16.owned && image16.bits == image16.owned.get() &&
           image16.owned.size() == bytes16 && image8.rect.right == image16.rect.right &&
           image8.rect.left == image16.rect.left && image8.rect.top == image16.rect.top &&
           image8.rect.bottom == image16.rect.bottom &&
           image8.bits == image16.bits + (bytes16 - ImageBytes(image8, kSheetBytesPerPixel)) &&
           image8.stride * 2 == image16.stride;
}

bool TakeSheetFor16(PDImage& sheet, PDImage& image16) {
    if (!sheet.owned || sheet.owned.size() != ImageBytes(sheet, kRoomBytesPerPixel) ||
        sheet.bits != sheet.owned.get() + ImageBytes(sheet, kSheetBytesPerPixel)) {
        return false;
    }
    image16.Free();
    // From here on the sheet's pixels last only as long as image16 keeps the block.
    image16.owned = std::move(sheet.owned);
    image16.bits = image16.owned.get();
    image16.stride = 2 * sheet.stride;
    image16.rect = sheet.rect;
    return true;
}
