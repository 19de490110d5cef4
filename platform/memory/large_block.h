// Memory for pictures of many megabytes: decoded photos, page pictures,
// drawing surfaces, sheets.
//
// Such blocks come straight from the system, aligned to its large pages and
// marked for them: on the machines this package runs on, a fault per 4 KiB
// page costs more than the work done on the page (a 15 MB sheet takes about
// 50 ms to touch in 4 KiB pages, about 1 ms in 2 MiB pages), and memory new
// to the process costs more to touch than memory it used before.
//
// So a freed block is kept, and the next request of its size takes it back
// with its pages in place: the sheets of one print after another reuse the
// same memory. Kept blocks never add to the peak: a request no kept block
// fits gives them all back to the system before it takes new memory.
//
// Memory a process takes without a request, by touching the untouched part
// of a block it holds, is not seen here: before such a step, the process
// hands the kept blocks' pages over to that part (MoveKeptPagesInto).
//
// Small blocks, and every block in a sanitizer build (which checks heap
// blocks only), come from the heap. The contents of a new block are
// unspecified: whoever needs zeros writes them.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Null when the memory cannot be had. Thread-safe.
void* AllocateLargeBlock(std::size_t bytes);
// Frees a block AllocateLargeBlock gave (its size is known); null is ignored.
void FreeLargeBlock(void* block);

// What the process's pictures hold, in the bytes they asked for.
struct LargeBlockUse {
    std::size_t inUse = 0;
    // The most held at once since the process started or the last
    // ResetLargeBlockPeak.
    std::size_t peak = 0;
    // Freed blocks kept for reuse (whole large pages).
    std::size_t kept = 0;
};
LargeBlockUse CurrentLargeBlockUse();
// Starts a new peak from what is in use now: a benchmark or a test measures
// one piece of work.
void ResetLargeBlockPeak();

// Gives every kept block back to the system. A process that runs on after its
// work, such as a print server between jobs, calls it when a job is done, so
// that it does not hold the memory of its last pictures while it waits.
void ReleaseKeptBlocks();

// Moves the memory pages of kept blocks, whole large pages at a time, into
// [begin, begin + bytes) of a block the caller holds, which must not hold
// anything it still needs (its contents become unspecified); what is left of
// the kept blocks goes back to the system. Memory that was used before takes
// the place of new memory, without a copy.
void MoveKeptPagesInto(void* begin, std::size_t bytes);

// Requests that could not be served since the process started. A caller that
// cannot see each failure (one deep inside a library that drops what it could
// not make) compares the count before and after its work.
unsigned long long FailedLargeBlockRequests();
// The same for the requests the calling thread made, so that the jobs of
// several threads each count their own.
unsigned long long FailedLargeBlockRequestsOnThisThread();

// Fault injection for tests: once `granted` more requests have been served,
// the `count` requests after them fail as if the system had no memory left.
// FailLargeBlockRequests(0, 0) cancels what is still to come.
void FailLargeBlockRequests(int granted, int count);
// The injected failures still to come.
int PendingLargeBlockFailures();

// One owned block of bytes.
class LargeBlock {
  public:
    LargeBlock() = default;
    // Empty when the memory cannot be had.
    explicit LargeBlock(std::size_t bytes);
    LargeBlock(LargeBlock&& other) noexcept;
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;
    ~LargeBlock() { reset(); }

    unsigned char* get() const { return bytes_; }
    unsigned char& operator[](std::size_t i) const { return bytes_[i]; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return bytes_ != nullptr; }
    void reset();

  private:
    unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// For containers of picture samples (which write every element they make).
template <class T>
struct LargeBlockAllocator {
    using value_type = T;

    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* block = AllocateLargeBlock(count * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { FreeLargeBlock(block); }
    friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator&) { return true; }
};

template <class T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;
