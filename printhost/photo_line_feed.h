// A decoder's lines handed to a page stream on other threads: the page's
// resampling runs while the decoder makes the next lines, so a photo costs
// about its decoding time rather than its decoding and resampling one after
// the other. The resampling is split by columns between two threads, so that
// it keeps up with the decoder. The decoder writes each line straight into a
// slot of a small ring, so no line is copied on the way.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "printhost/photo_page_stream.h"

class PageLineFeed {
  public:
    // The lines go to `stream`, which outlives the feed and has taken no line
    // yet. When no thread can be had, each line is drawn on the caller's
    // thread as it is done. Throws std::bad_alloc.
    explicit PageLineFeed(PageStream& stream);
    // Waits until the lines handed over so far are drawn.
    ~PageLineFeed();
    PageLineFeed(const PageLineFeed&) = delete;
    PageLineFeed& operator=(const PageLineFeed&) = delete;

    // Room for the photo's next line (photoWidth x 3 bytes of red, green,
    // blue), to be filled and then handed over with LineDone.
    uint8_t* NextLine();
    void LineDone();
    // Every line handed over is drawn onto the stream.
    void Finish();

  private:
    void Draw(int part);
    std::uint32_t LeastDrawn() const;
    uint8_t* Slot(std::uint32_t line) { return ring_.data() + (line % slots_) * lineBytes_; }

    static constexpr int kDrawers = 2;
    // The ring holds up to this many lines, in at most this many bytes: enough
    // that the decoder rarely waits for the resampler's bursts (a target line
    // reads a dozen source lines at once) and wakes the drawers seldom (a
    // wake is a system call, dear in a virtual machine), few enough to stay
    // in the processor's cache.
    static constexpr std::uint32_t kMostSlots = 128;
    static constexpr std::size_t kRingBytes = std::size_t(2) << 20;
    // The drawers are woken once a quarter of the ring is filled.
    static constexpr std::uint32_t kBatchesInRing = 4;
    // Set in `handed_` once no more lines come.
    static constexpr std::uint32_t kClosed = std::uint32_t(1) << 31;

    PageStream& stream_;
    const std::size_t lineBytes_;
    const std::uint32_t slots_;
    const std::uint32_t batch_;
    std::vector<uint8_t> ring_;
    std::atomic<std::uint32_t> handed_{0};  // lines handed over, and kClosed
    // Lines each drawer has drawn, each on a cache line of its own.
    struct alignas(64) Drawn {
        std::atomic<std::uint32_t> lines{0};
    };
    std::array<Drawn, kDrawers> drawn_;
    std::vector<std::jthread> drawers_;
};
