#include "platform/memory/large_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Below this a block is a few pages at most: the heap serves it.
constexpr std::size_t kSmallestMapped = std::size_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
#else
constexpr bool kHeapOnly = false;
#endif

bool Mapped(std::size_t bytes) {
    return !kHeapOnly && bytes >= kSmallestMapped;
}

// The whole large pages the block spans: its last one is all the block's,
// so that it too can be a large page.
std::size_t MappedLength(std::size_t bytes) {
    return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

void* MapAligned(std::size_t bytes) {
    const std::size_t length = MappedLength(bytes);
    if (length < bytes || length + kLargePage < length) return nullptr;
    void* raw = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    // Mapped one large page longer, then trimmed to start on one.
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (begin + kLargePage - 1) & ~(kLargePage - 1);
    if (start > begin) munmap(raw, start - begin);
    const std::uintptr_t tail = begin + length + kLargePage - (start + length);
    if (tail > 0) munmap(reinterpret_cast<void*>(start + length), tail);
    void* block = reinterpret_cast<void*>(start);
    // Only a hint: without large pages the block simply has small ones.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
    if (!Mapped(bytes)) return std::calloc(bytes == 0 ? 1 : bytes, 1);
    return MapAligned(bytes);
}

void FreeLargeBlock(void* block, std::size_t bytes) {
    if (!block) return;
    if (!Mapped(bytes)) {
        std::free(block);
        return;
    }
    munmap(block, MappedLength(bytes));
}

LargeBlock::LargeBlock(std::size_t bytes)
    : bytes_(static_cast<unsigned char*>(AllocateLargeBlock(bytes))), size_(bytes_ ? bytes : 0) {}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
        reset();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void LargeBlock::reset() {
    FreeLargeBlock(bytes_, size_);
    bytes_ = nullptr;
    size_ = 0;
}
