#include "printhost/photo_lines.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include "printhost/photo_orientation.h"

namespace {
// Lines handed to the drawing thread at a time: few enough to cost little
// memory, enough that the two threads seldom wait for each other.
constexpr int kBlockLines = 32;
}  // namespace

PhotoLines::PhotoLines(RgbPicture& picture, const PageShaper& onPage, PhotoDetails& details)
    : picture_(picture), onPage_(onPage), details_(details) {}

PhotoLines::~PhotoLines() {
    StopDrawing();
}

bool PhotoLines::Start(int width, int height, int orientation, bool inOrder) {
    width_ = width;
    orientation_ = orientation;
    const bool turned = orientation >= 5 && orientation <= 8;
    PageLayout layout;
    if (inOrder && onPage_ && onPage_(turned ? height : width, turned ? width : height, layout)) {
        try {
            page_ = std::make_unique<PageStream>(layout, orientation);
            filling_.resize(std::size_t(width) * 3 * kBlockLines);
            handed_.resize(filling_.size());
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::invalid_argument&) {
            page_.reset();  // a layout the stream cannot draw: the photo whole
        }
        if (page_) {
            details_.layout = layout;
            try {
                drawer_ = std::thread(&PhotoLines::DrawHandedLines, this);
            } catch (const std::system_error&) {  // no thread: drawn as they are handed over
            }
            return true;
        }
    }
    return ReservePicture(picture_, width, height);
}

uint8_t* PhotoLines::Next() {
    if (!page_) return AppendLine(picture_);
    if (filled_ == kBlockLines) HandOver();
    return filling_.data() + std::size_t(filled_++) * width_ * 3;
}

// Gives the filled lines to the drawing thread once it has drawn the ones
// before, and goes on with the other block.
void PhotoLines::HandOver() {
    if (filled_ == 0) return;
    if (!drawer_.joinable()) {
        for (int i = 0; i < filled_; ++i) {
            page_->AddLine(filling_.data() + std::size_t(i) * width_ * 3);
        }
        filled_ = 0;
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return handedLines_ == 0; });
    filling_.swap(handed_);
    handedLines_ = filled_;
    filled_ = 0;
    changed_.notify_all();
}

void PhotoLines::DrawHandedLines() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return handedLines_ > 0 || stop_; });
        if (handedLines_ == 0) return;
        const int lines = handedLines_;
        lock.unlock();
        for (int i = 0; i < lines; ++i) {
            page_->AddLine(handed_.data() + std::size_t(i) * width_ * 3);
        }
        lock.lock();
        handedLines_ = 0;
        changed_.notify_all();
    }
}

// Waits until every handed line is drawn and ends the drawing thread.
void PhotoLines::StopDrawing() {
    if (!drawer_.joinable()) return;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return handedLines_ == 0; });
        stop_ = true;
        changed_.notify_all();
    }
    drawer_.join();
}

bool PhotoLines::Finish() {
    if (!page_) return ApplyExifOrientation(picture_, orientation_);
    HandOver();
    StopDrawing();
    try {
        picture_ = page_->Finish();
    } catch (const std::bad_alloc&) {
        return false;
    }
    page_.reset();
    details_.onPage = true;
    return true;
}
