// The page picture of a photo whose lines arrive one after another (a
// raster document read as it comes): placed, turned and scaled as a whole
// photo would be, with memory bounded by the page's size rather than the
// photo's.
#pragma once

#include <cstdint>
#include <memory>

#include "printhost/page_picture.h"
#include "printhost/photo_oriented_resample.h"
#include "printhost/photo_picture.h"

// The part of a document page, in its own pixels, that is the paper's white
// border: what a document page's maker left white around its picture.
struct PageMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PageMargins&) const = default;
};

// Where a photo of photoWidth x photoHeight goes on the page picture.
struct PageLayout {
    int photoWidth = 0, photoHeight = 0;
    // The photo is first turned a quarter clockwise (an automatic orientation
    // whose page lies the other way).
    bool turn = false;
    int pageWidth = 0, pageHeight = 0;
    // The photo's own part of the page: the whole page, or one strip of a
    // page that holds the photo twice, side by side or one above the other.
    int pictureWidth = 0, pictureHeight = 0;
    bool twoStrips = false;
    PageFit fit = PageFit::Fill;
    int scalePercent = 100;
    // Cut off the photo (as it is stored, before any turn) before it is placed.
    PageMargins margins;
    bool operator==(const PageLayout&) const = default;
};

// The page of two strips, each the given strip picture.
RgbPicture TwoStrips(const RgbPicture& strip, int width, int height);

class PageStream {
  public:
    // Throws std::invalid_argument for an empty photo or page and
    // std::bad_alloc when memory is short.
    explicit PageStream(const PageLayout& layout);
    // The lines of a photo as its file stores them, which the orientation
    // tag `storedOrientation` turns into the layout's photo: the page picture
    // is then exactly the one MakePagePicture makes of the whole photo
    // turned. The layout has no margins.
    PageStream(const PageLayout& layout, int storedOrientation);
    ~PageStream();
    PageStream(const PageStream&) = delete;
    PageStream& operator=(const PageStream&) = delete;

    // The photo's next line, photoWidth x 3 bytes of red, green, blue (of
    // a stored photo: its stored width).
    void AddLine(const uint8_t* rgb);

    // Splits the drawing into up to `parts` parts (one when the photo's lines
    // are the picture's own), each of which then takes every line, on a
    // thread of its own if need be; before the first line. Part 0 counts the
    // lines.
    void SplitDrawing(int parts);
    int DrawingParts() const { return resampler_ ? resampler_->Parts() : 1; }
    void AddLine(const uint8_t* rgb, int part);
    int LinesTaken() const { return linesTaken_; }
    const PageLayout& Layout() const { return layout_; }
    // Once every line is in: the page picture, as MakePagePicture and the
    // page's layout would make it of the whole photo. Throws std::bad_alloc.
    RgbPicture Finish();

  private:
    void AddStoredLine(const uint8_t* rgb);

    PageLayout layout_;
    // The photo's part as it is drawn: turned back when the photo turns, so
    // that the photo's lines land on it as they come.
    RgbPicture drawn_;
    std::unique_ptr<StreamResampler> resampler_;  // none: the lines are the picture's own
    // A photo's stored lines: the tag that turns them onto the drawn
    // picture (turn included), and their resampler, when they are resampled.
    int storedOrientation_ = 0;  // 0: the lines are a document's
    int storedWidth_ = 0, storedHeight_ = 0;
    std::unique_ptr<OrientedResampler> oriented_;
    int linesTaken_ = 0;
};
