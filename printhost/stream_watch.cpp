/*
 * Hands bytes to the target sink and follows only those it took, so refused bytes never count.
 * Follow cuts each run where the document header, a print header or a print's planes end. Its
 * position lasts between calls, so a run may end anywhere, even inside a header.
 */
#include "printhost/stream_watch.h"

#include <algorithm>

#include "render/stream_format.h"

long long StreamWatch::Accept(const BYTE* bytes, std::size_t count) {
    long long took = target_->Accept(bytes, count);
    if (took <= 0) return took;
    Follow(bytes, static_cast<std::size_t>(took));
    return took;
}

void StreamWatch::Follow(const BYTE* bytes, std::size_t count) {
    while (count > 0) {
        std::size_t step;
        if (taken_ < kHeaderBytes) {
            step = std::min<std::uint64_t>(count, kHeaderBytes - taken_);
        } else if (printBytesLeft_ > 0) {
            step = std::min<std::uint64_t>(count, printBytesLeft_);
            printBytesLeft_ -= step;
            if (printBytesLeft_ == 0) ++completePrints_;
        } else {
            step = std::min(count, kHeaderBytes - header_.size());
            header_.insert(header_.end(), bytes, bytes + step);
            if (header_.size() == kHeaderBytes) {
                printBytesLeft_ = PrintBodyBytes(header_.data());
                header_.clear();
                // A header that announces no planes completes its print at once.
                if (printBytesLeft_ == 0) ++completePrints_;
            }
        }
        taken_ += step;
        bytes += step;
        count -= step;
    }
}
