#include "printhost/photo_lines.h"

#include <new>
#include <stdexcept>

#include "printhost/photo_orientation.h"

PhotoLines::PhotoLines(RgbPicture& picture, const PageShaper& onPage, PhotoDetails& details)
    : picture_(picture), onPage_(onPage), details_(details) {}

PhotoLines::~PhotoLines() = default;

bool PhotoLines::Start(int width, int height, int orientation, bool inOrder) {
    width_ = width;
    orientation_ = orientation;
    const bool turned = orientation >= 5 && orientation <= 8;
    PageLayout layout;
    if (inOrder && onPage_ && onPage_(turned ? height : width, turned ? width : height, layout)) {
        try {
            page_ = std::make_unique<PageStream>(layout, orientation);
            line_.resize(std::size_t(width) * 3);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::invalid_argument&) {
            page_.reset();  // a layout the stream cannot draw: the photo whole
        }
        if (page_) {
            details_.layout = layout;
            return true;
        }
    }
    return ReservePicture(picture_, width, height);
}

uint8_t* PhotoLines::Next() {
    if (!page_) return AppendLine(picture_);
    if (lineWaiting_) page_->AddLine(line_.data());
    lineWaiting_ = true;
    return line_.data();
}

bool PhotoLines::Finish() {
    if (!page_) return ApplyExifOrientation(picture_, orientation_);
    if (lineWaiting_) page_->AddLine(line_.data());
    lineWaiting_ = false;
    try {
        picture_ = page_->Finish();
    } catch (const std::bad_alloc&) {
        return false;
    }
    page_.reset();
    details_.onPage = true;
    return true;
}
