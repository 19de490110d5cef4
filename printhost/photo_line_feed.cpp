/*
 * Passes lines from the decoder's thread to drawing threads through a ring of line slots. The
 * decoder alternates NextLine and LineDone and then calls Finish, while each drawer runs Draw and
 * adds every line for its own part. The counter handed_ publishes filled lines, and a counter per
 * drawer tells when a slot may be filled again. With drawers_ empty, the decoder's thread draws
 * each line itself.
 */
#include "printhost/photo_line_feed.h"

#include <algorithm>
#include <system_error>

namespace {
std::uint32_t SlotsFor(std::size_t lineBytes, std::uint32_t most, std::size_t ringBytes,
                       std::uint32_t batches) {
    // A photo 12000 pixels wide has lines of 36000 bytes, so 2 MiB gives 58 slots and batches of
    // 14. The lower bound of 4 keeps batch_, a divisor in LineDone, above zero.
    const std::size_t fit = ringBytes / std::max<std::size_t>(lineBytes, 1);
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(fit, batches, most));
}
}  // namespace

PageLineFeed::PageLineFeed(PageStream& stream)
    : stream_(stream),
      lineBytes_(std::size_t(stream.Layout().photoWidth) * 3),
      slots_(SlotsFor(lineBytes_, kMostSlots, kRingBytes, kBatchesInRing)),
      batch_(slots_ / kBatchesInRing),
      ring_(slots_ * lineBytes_) {
    stream_.SplitDrawing(kDrawers);
    const int parts = stream_.DrawingParts();
    // Reserved first, so that the vector need not grow while drawers are already running.
    drawers_.reserve(std::size_t(parts));
    try {
        for (int part = 0; part < parts; ++part) {
            drawers_.emplace_back([this, part] { Draw(part); });
        }
    } catch (const std::system_error&) {
        // Fewer threads than parts: those started end at once, and the lines
        // are drawn as they are done.
        Finish();
        drawers_.clear();
    }
}

PageLineFeed::~PageLineFeed() {
    // Without the closing mark the drawers would wait for ever, and joining them would never
    // return.
    Finish();
}

std::uint32_t PageLineFeed::LeastDrawn() const {
    std::uint32_t least = drawn_[0].lines.load(std::memory_order_acquire);
    for (std::size_t part = 1; part < drawers_.size(); ++part) {
        least = std::min(least, drawn_[part].lines.load(std::memory_order_acquire));
    }
    return least;
}

uint8_t* PageLineFeed::NextLine() {
    if (drawers_.empty()) return Slot(0);
    const std::uint32_t line = handed_.load(std::memory_order_relaxed) & ~kClosed;
    // The slot is free once every drawer has drawn the line a ring before it.
    for (std::size_t part = 0; part < drawers_.size(); ++part) {
        std::atomic<std::uint32_t>& drawn = drawn_[part].lines;
        for (std::uint32_t lines = drawn.load(std::memory_order_acquire); line - lines >= slots_;
             lines = drawn.load(std::memory_order_acquire)) {
            drawn.wait(lines, std::memory_order_acquire);
        }
    }
    return Slot(line);
}

void PageLineFeed::LineDone() {
    if (drawers_.empty()) {
        stream_.AddLine(Slot(0));
        return;
    }
    // The release makes the line's bytes visible to a drawer that loads the new count.
    const std::uint32_t handed = handed_.fetch_add(1, std::memory_order_release) + 1;
    if (handed % batch_ == 0) handed_.notify_all();
}

void PageLineFeed::Finish() {
    if ((handed_.load(std::memory_order_relaxed) & kClosed) != 0) return;
    handed_.fetch_or(kClosed, std::memory_order_release);
    handed_.notify_all();
    for (std::jthread& drawer : drawers_) {
        if (drawer.joinable()) drawer.join();
    }
}

void PageLineFeed::Draw(int part) {
    std::atomic<std::uint32_t>& drawn = drawn_[std::size_t(part)].lines;
    std::uint32_t line = 0;
    for (;;) {
        const std::uint32_t handed = handed_.load(std::memory_order_acquire);
        const std::uint32_t lines = handed & ~kClosed;
        for (; line < lines; ++line) {
            stream_.AddLine(Slot(line), part);
            drawn.store(line + 1, std::memory_order_release);
            drawn.notify_one();
        }
        // The mark and the count come from one load, so every line handed over before closing is
        // drawn by now.
        if (handed & kClosed) return;
        handed_.wait(handed, std::memory_order_acquire);
    }
}
