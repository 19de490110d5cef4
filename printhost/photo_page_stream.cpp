// A page picture drawn from a photo's lines as they come.
#include "printhost/photo_page_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "printhost/photo_orientation.h"

namespace {

constexpr int kQuarterClockwise = 6;  // the orientation tag of the turn

// The window and target of a turned photo's placement, in the frame of the
// photo as it is stored and of the part turned back: the turned picture's
// column u is the stored photo's line height - 1 - u, its line v the stored
// column v (as the orientation tag's turn maps them).
PagePlacement TurnedBack(const PagePlacement& turned, int photoHeight, int pictureWidth) {
    PagePlacement back;
    back.window = {turned.window.top, photoHeight - turned.window.left - turned.window.width,
                   turned.window.height, turned.window.width};
    // The picture drawn for a turned photo is pictureWidth lines high, so the target's columns are
    // counted back from that.
    back.target = {turned.target.top, pictureWidth - turned.target.left - turned.target.width,
                   turned.target.height, turned.target.width};
    return back;
}

// The margins of a photo as it shows once turned a quarter clockwise: its
// left edge becomes the top edge.
PageMargins TurnedMargins(const PageMargins& m) {
    // Margins of left 1, top 2, right 3, bottom 4 become left 4, top 1, right 2, bottom 3.
    return {.left = m.bottom, .top = m.left, .right = m.top, .bottom = m.right};
}

bool NoMargins(const PageMargins& m) {
    return m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0;
}

}  // namespace

RgbPicture TwoStrips(const RgbPicture& strip, int width, int height) {
    RgbPicture page;
    page.width = width;
    page.height = height;
    page.rgb.assign(std::size_t(width) * height * 3, 0xFF);
    // A strip as high as the page has its twin beside it, any other has it below. The strip must
    // fit within the page, as the copy below relies on it.
    const bool sideBySide = strip.height == height;
    for (int copy = 0; copy < 2; ++copy) {
        // The second copy ends at the far edge and what lies between stays white: strips 480 wide
        // on a page of 1000 start at 0 and 520.
        int left = sideBySide ? copy * (width - strip.width) : 0;
        int top = sideBySide ? 0 : copy * (height - strip.height);
        for (int y = 0; y < strip.height; ++y) {
            std::copy_n(strip.Line(y), std::size_t(strip.width) * 3,
                        page.Line(top + y) + std::size_t(left) * 3);
        }
    }
    return page;
}

PageStream::PageStream(const PageLayout& layout) : layout_(layout) {
    const PageLayout& l = layout_;
    if (l.photoWidth <= 0 || l.photoHeight <= 0 || l.pictureWidth <= 0 || l.pictureHeight <= 0 ||
        l.scalePercent <= 0) {
        throw std::invalid_argument("empty photo or page");
    }
    const int shownWidth = l.turn ? l.photoHeight : l.photoWidth;
    const int shownHeight = l.turn ? l.photoWidth : l.photoHeight;
    // Drawn in the stored photo's frame, so a turned photo has the picture's sides exchanged here
    // until Finish turns it.
    drawn_.width = l.turn ? l.pictureHeight : l.pictureWidth;
    drawn_.height = l.turn ? l.pictureWidth : l.pictureHeight;
    const PageMargins cut = l.turn ? TurnedMargins(l.margins) : l.margins;
    const int keptWidth = shownWidth - cut.left - cut.right;
    const int keptHeight = shownHeight - cut.top - cut.bottom;
    if (cut.left < 0 || cut.top < 0 || cut.right < 0 || cut.bottom < 0 || keptWidth <= 0 ||
        keptHeight <= 0) {
        throw std::invalid_argument("margins that leave nothing of the page");
    }
    // With nothing to scale or cut, resampler_ stays null, which is how AddLine knows to copy
    // lines straight in.
    if (shownWidth == l.pictureWidth && shownHeight == l.pictureHeight && l.scalePercent == 100 &&
        NoMargins(cut)) {
        drawn_.rgb.assign(std::size_t(drawn_.width) * drawn_.height * 3, 0);
        return;  // the photo is the picture as it is
    }
    // White shows wherever the placement leaves the picture uncovered.
    drawn_.rgb.assign(std::size_t(drawn_.width) * drawn_.height * 3, 0xFF);
    PagePlacement placement =
        ScalePlacement(PlacePhoto(keptWidth, keptHeight, l.pictureWidth, l.pictureHeight, l.fit),
                       l.pictureWidth, l.pictureHeight, l.scalePercent);
    // The placement was worked out for the kept part alone, so its window is moved into the whole
    // photo's coordinates. The cuts are in the turned frame, so this must come before TurnedBack.
    placement.window.left += cut.left;
    placement.window.top += cut.top;
    if (l.turn) placement = TurnedBack(placement, l.photoHeight, l.pictureWidth);
    resampler_ = std::make_unique<StreamResampler>(l.photoWidth, l.photoHeight, placement.window,
                                                   drawn_, placement.target);
}

PageStream::PageStream(const PageLayout& layout, int storedOrientation) : layout_(layout) {
    const PageLayout& l = layout_;
    if (l.photoWidth <= 0 || l.photoHeight <= 0 || l.pictureWidth <= 0 || l.pictureHeight <= 0 ||
        l.scalePercent <= 0 || !NoMargins(l.margins)) {
        throw std::invalid_argument("empty photo or page");
    }
    // The layout gives the photo's size after its tag is applied, so the stored size is exchanged
    // for the quarter turns: a 3000 x 4000 photo with tag 6 is stored 4000 x 3000.
    const bool storedTurned = storedOrientation >= 5 && storedOrientation <= 8;
    storedWidth_ = storedTurned ? l.photoHeight : l.photoWidth;
    storedHeight_ = storedTurned ? l.photoWidth : l.photoHeight;
    // The tag and the layout's turn become one tag; 6 followed by the turn gives 3. The result is
    // 1 to 8, never 0, so 0 can mark a stream made by the other constructor.
    storedOrientation_ = ComposeOrientations(storedOrientation, l.turn ? kQuarterClockwise : 1);
    const int shownWidth = l.turn ? l.photoHeight : l.photoWidth;
    const int shownHeight = l.turn ? l.photoWidth : l.photoHeight;
    // Unlike in the other constructor, this is the final frame: the turn is already in
    // storedOrientation_, and the placement needs no turning back.
    drawn_.width = l.pictureWidth;
    drawn_.height = l.pictureHeight;
    if (shownWidth == l.pictureWidth && shownHeight == l.pictureHeight && l.scalePercent == 100) {
        drawn_.rgb.assign(std::size_t(drawn_.width) * drawn_.height * 3, 0);
        return;  // the photo is the picture, its pixels only moved
    }
    drawn_.rgb.assign(std::size_t(drawn_.width) * drawn_.height * 3, 0xFF);
    const PagePlacement placement =
        ScalePlacement(PlacePhoto(shownWidth, shownHeight, l.pictureWidth, l.pictureHeight, l.fit),
                       l.pictureWidth, l.pictureHeight, l.scalePercent);
    // For quarter turns the target is checked against drawn_, which must have its size by now, and
    // a reference to it is kept until Finish.
    oriented_ = std::make_unique<OrientedResampler>(storedWidth_, storedHeight_, storedOrientation_,
                                                    placement.window, drawn_, placement.target);
}

PageStream::~PageStream() = default;

void PageStream::AddLine(const uint8_t* rgb) {
    if (storedOrientation_ != 0) {
        AddStoredLine(rgb);
        return;
    }
    // Lines past the photo's height are ignored, which keeps the copy below inside the picture.
    if (linesTaken_ >= layout_.photoHeight) return;
    if (resampler_) {
        resampler_->AddLine(rgb);
    } else {
        std::memcpy(drawn_.Line(linesTaken_), rgb, std::size_t(drawn_.width) * 3);
    }
    ++linesTaken_;
}

void PageStream::AddStoredLine(const uint8_t* rgb) {
    if (linesTaken_ >= storedHeight_) return;
    if (oriented_) {
        oriented_->AddLine(rgb);
    } else if (storedOrientation_ == 1) {
        std::memcpy(drawn_.Line(linesTaken_), rgb, std::size_t(storedWidth_) * 3);
    } else {
        // Each pixel goes to its own shown place: with tag 6, stored line y fills column
        // storedHeight_ - 1 - y from the top down.
        for (int x = 0; x < storedWidth_; ++x) {
            auto [u, v] =
                ShownPixel(storedOrientation_, x, linesTaken_, storedWidth_, storedHeight_);
            std::memcpy(drawn_.Line(v) + std::size_t(u) * 3, rgb + std::size_t(x) * 3, 3);
        }
    }
    ++linesTaken_;
}

void PageStream::SplitDrawing(int parts) {
    if (resampler_) resampler_->Split(parts);
}

void PageStream::AddLine(const uint8_t* rgb, int part) {
    // Without resampler_ there is a single part, so `part` is ignored and the plain AddLine does
    // the counting.
    if (!resampler_) {
        AddLine(rgb);
        return;
    }
    resampler_->AddLine(rgb, part);
    // Every part is given the same line, so counting in one of them counts it once and leaves the
    // counter to one thread.
    if (part == 0) ++linesTaken_;
}

RgbPicture PageStream::Finish() {
    // Called once, after the last line: it takes the pixels and leaves the stream empty.
    RgbPicture picture = std::move(drawn_);
    // Moving leaves the old width and height behind, so they are cleared as well.
    drawn_ = RgbPicture{};
    resampler_.reset();
    oriented_.reset();
    // Only lines drawn in the stored frame still need the turn; a stored photo's tag already
    // included it, and turning here would turn it twice.
    const bool turnedBack = layout_.turn && storedOrientation_ == 0;
    if (turnedBack && !ApplyExifOrientation(picture, kQuarterClockwise)) throw std::bad_alloc();
    // The strips come after the turn, since TwoStrips compares the strip's height with the page's
    // in the final frame.
    if (!layout_.twoStrips) return picture;
    return TwoStrips(picture, layout_.pageWidth, layout_.pageHeight);
}
