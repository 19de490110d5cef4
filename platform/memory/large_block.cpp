#include "platform/memory/large_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Freed blocks kept for reuse: at most this many bytes, so that a process
// that printed once does not hold on to more than one print's memory.
constexpr std::size_t kMostKeptBytes = std::size_t{96} << 20;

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

struct KeptBlock {
    void* block;
    std::size_t length;
};

void Unmap(const std::vector<KeptBlock>& blocks) {
    for (const KeptBlock& kept : blocks) munmap(kept.block, kept.length);
}

class KeptBlocks {
  public:
    // A kept block of exactly `length` mapped bytes; null when there is none,
    // and then no block is kept any more.
    void* Take(std::size_t length) {
        {
            std::lock_guard guard(lock_);
            for (std::size_t i = kept_.size(); i-- > 0;) {
                if (kept_[i].length != length) continue;
                void* block = kept_[i].block;
                kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
                keptBytes_ -= length;
                return block;
            }
        }
        Unmap(TakeAll());
        return nullptr;
    }

    std::size_t Bytes() {
        std::lock_guard guard(lock_);
        return keptBytes_;
    }

    std::vector<KeptBlock> TakeAll() {
        std::lock_guard guard(lock_);
        keptBytes_ = 0;
        return std::exchange(kept_, {});
    }

    void Keep(void* block, std::size_t length) {
        assert(reinterpret_cast<std::uintptr_t>(block) % kLargePage == 0 &&
               length % kLargePage == 0 &&
               "a mapped block comes back whole, with the size it was asked for");
        std::vector<KeptBlock> released;
        {
            std::lock_guard guard(lock_);
            kept_.push_back({block, length});
            keptBytes_ += length;
            while (keptBytes_ > kMostKeptBytes) {  // the longest kept go first
                released.push_back(kept_.front());
                keptBytes_ -= kept_.front().length;
                kept_.erase(kept_.begin());
            }
        }
        Unmap(released);
    }

  private:
    std::mutex lock_;
    std::vector<KeptBlock> kept_;  // the most recently freed last
    std::size_t keptBytes_ = 0;
};

KeptBlocks& Kept() {
    static KeptBlocks* kept = new KeptBlocks;  // never destroyed: freed into at exit
    return *kept;
}

// The blocks handed out and their sizes: what a free gives back, and the
// figures of what is in use.
class BlocksInUse {
  public:
    void Add(void* block, std::size_t bytes) {
        std::lock_guard guard(lock_);
        sizes_.emplace(block, bytes);
        inUse_ += bytes;
        peak_ = std::max(peak_, inUse_);
    }
    // The size `block` was asked with; nothing for a block never handed out.
    std::optional<std::size_t> Remove(void* block) {
        std::lock_guard guard(lock_);
        auto it = sizes_.find(block);
        assert(it != sizes_.end() && "a large block is freed that was not handed out");
        if (it == sizes_.end()) return std::nullopt;
        const std::size_t bytes = it->second;
        sizes_.erase(it);
        inUse_ -= bytes;
        return bytes;
    }
    LargeBlockUse Figures() {
        std::lock_guard guard(lock_);
        return {.inUse = inUse_, .peak = peak_};
    }
    void ResetPeak() {
        std::lock_guard guard(lock_);
        peak_ = inUse_;
    }

  private:
    std::mutex lock_;
    std::unordered_map<void*, std::size_t> sizes_;
    std::size_t inUse_ = 0;
    std::size_t peak_ = 0;
};

BlocksInUse& InUse() {
    static BlocksInUse* inUse = new BlocksInUse;  // never destroyed: freed into at exit
    return *inUse;
}

// The requests still to be granted before injected failures, and the
// failures after them.
struct InjectedFailures {
    std::mutex lock;
    int granted = 0;
    int failures = 0;

    bool TakeFailure() {
        std::lock_guard guard(lock);
        if (failures == 0) return false;
        if (granted > 0) {
            --granted;
            return false;
        }
        --failures;
        return true;
    }
};

InjectedFailures& Injected() {
    static InjectedFailures* injected = new InjectedFailures;
    return *injected;
}

std::atomic<bool> failuresInjected{false};
std::atomic<unsigned long long> failedRequests{0};
thread_local unsigned long long failedRequestsOnThisThread = 0;

void* Serve(std::size_t bytes) {
    // A print outside the tests never takes the lock.
    if (failuresInjected.load(std::memory_order_relaxed) && Injected().TakeFailure()) {
        return nullptr;
    }
    if (!Mapped(bytes)) return std::malloc(bytes == 0 ? 1 : bytes);
    if (void* block = Kept().Take(MappedLength(bytes))) return block;
    return MapAligned(bytes);
}

// A block of `bytes` back to where it came from.
void Release(void* block, std::size_t bytes) {
    if (!Mapped(bytes)) {
        std::free(block);
        return;
    }
    Kept().Keep(block, MappedLength(bytes));
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
    void* block = Serve(bytes);
    if (!block) {
        failedRequests.fetch_add(1, std::memory_order_relaxed);
        ++failedRequestsOnThisThread;
        return nullptr;
    }
    try {
        InUse().Add(block, bytes);
    } catch (const std::bad_alloc&) {  // no room to note it: the request fails
        Release(block, bytes);
        failedRequests.fetch_add(1, std::memory_order_relaxed);
        ++failedRequestsOnThisThread;
        return nullptr;
    }
    return block;
}

LargeBlockUse CurrentLargeBlockUse() {
    LargeBlockUse use = InUse().Figures();
    use.kept = Kept().Bytes();
    return use;
}

void ResetLargeBlockPeak() {
    InUse().ResetPeak();
}

unsigned long long FailedLargeBlockRequests() {
    return failedRequests.load(std::memory_order_relaxed);
}

unsigned long long FailedLargeBlockRequestsOnThisThread() {
    return failedRequestsOnThisThread;
}

void FailLargeBlockRequests(int granted, int count) {
    std::lock_guard guard(Injected().lock);
    Injected().granted = std::max(granted, 0);
    Injected().failures = std::max(count, 0);
    failuresInjected.store(count > 0, std::memory_order_relaxed);
}

int PendingLargeBlockFailures() {
    std::lock_guard guard(Injected().lock);
    return Injected().failures;
}

void ReleaseKeptBlocks() {
    Unmap(Kept().TakeAll());
}

void MoveKeptPagesInto(void* begin, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    std::uintptr_t to = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
    for (const auto& [block, length] : Kept().TakeAll()) {
        auto from = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t blockEnd = from + length;
        while (from < blockEnd && to < end) {
            const std::size_t move = std::min(blockEnd - from, end - to);
            void* moved = mremap(reinterpret_cast<void*>(from), move, move,
                                 MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(to));
            if (moved == MAP_FAILED) break;  // the rest is released below
            from += move;
            to += move;
        }
        if (from < blockEnd) munmap(reinterpret_cast<void*>(from), blockEnd - from);
    }
}

void FreeLargeBlock(void* block) {
    if (!block) return;
    if (auto bytes = InUse().Remove(block)) Release(block, *bytes);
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
    FreeLargeBlock(bytes_);
    bytes_ = nullptr;
    size_ = 0;
}
