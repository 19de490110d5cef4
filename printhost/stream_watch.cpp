/*
 * Hands each chunk to the target sink and follows only the bytes it took, through three stages:
 * the document header is passed over, a print header is collected, and the body it announces is
 * counted down. The stage is kept in members between calls, so a chunk may end anywhere, even
 * inside a header.
 */
#include "printhost/stream_watch.h"

#include <algorithm>

namespace {

constexpr std::size_t kHeader = 512;

// Rounds up to whole 512-byte blocks: 2000 gives 2511 / 512 = 4 blocks, 2048 bytes; 0 stays 0.
std::uint64_t Padded(std::uint64_t n) {
    return (n + 511) / 512 * 512;
}

unsigned Word(const std::vector<BYTE>& h, std::size_t at) {
    return (h[at] << 8) | h[at + 1];
}

// The bytes that follow a print header: three planes and the finish plane.
std::uint64_t PrintBody(const std::vector<BYTE>& header) {
    std::uint64_t plane = Padded(std::uint64_t{Word(header, 16)} * Word(header, 18) * 2);
    std::uint64_t finish = Padded(std::uint64_t{Word(header, 20)} * Word(header, 22) * 2);
    return 3 * plane + finish;
}

}  // namespace

long long StreamWatch::Accept(const BYTE* bytes, std::size_t count) {
    long long took = target_->Accept(bytes, count);
    // Zero or a negative result leaves the position and the copy as they were.
    if (took <= 0) return took;
    std::size_t n = static_cast<std::size_t>(took);
    if (keepCopy_) copy_.insert(copy_.end(), bytes, bytes + n);
    Follow(bytes, n);
    return took;
}

void StreamWatch::Follow(const BYTE* bytes, std::size_t count) {
    while (count > 0) {
        std::size_t step;
        if (taken_ < kHeader) {
            step = std::min<std::uint64_t>(count, kHeader - taken_);
        } else if (printBytesLeft_ > 0) {
            step = std::min<std::uint64_t>(count, printBytesLeft_);
            printBytesLeft_ -= step;
            if (printBytesLeft_ == 0) ++completePrints_;
        } else {
            step = std::min(count, kHeader - header_.size());
            header_.insert(header_.end(), bytes, bytes + step);
            if (header_.size() == kHeader) {
                printBytesLeft_ = PrintBody(header_);
                header_.clear();
                // A header that announces no bytes counts at once, since no later byte would reach
                // the countdown above.
                if (printBytesLeft_ == 0) ++completePrints_;
            }
        }
        taken_ += step;
        bytes += step;
        count -= step;
    }
}
