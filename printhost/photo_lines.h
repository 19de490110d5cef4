// Where a decoder's lines go: into the whole photo, turned by its
// orientation tag once every line is in, or, when the job has the photo's
// page ready and the lines come in order, straight onto that page, so that
// the photo is never held whole. The page is drawn on a thread of its own
// while the decoder reads on, a block of lines at a time.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "printhost/photo_loader.h"
#include "printhost/photo_page_stream.h"
#include "printhost/photo_picture.h"

class PhotoLines {
  public:
    // `onPage` may be empty: the photo is then always whole.
    PhotoLines(RgbPicture& picture, const PageShaper& onPage, PhotoDetails& details);
    ~PhotoLines();
    PhotoLines(const PhotoLines&) = delete;
    PhotoLines& operator=(const PhotoLines&) = delete;

    // A stored picture of width x height that the orientation tag turns;
    // `inOrder`: its lines come top first, each once. False when the memory
    // cannot be had.
    bool Start(int width, int height, int orientation, bool inOrder = true);
    // Room for the next stored line (width x 3 bytes), which is taken as it
    // stands when the next one is asked for or Finish is called.
    uint8_t* Next();
    // The orientation tag of a photo taken whole, when it is only known once
    // its lines are in (the page of one drawn as it came has its own).
    void TurnWholeBy(int orientation) {
        if (!page_) orientation_ = orientation;
    }
    // Every line is in: the picture is the photo or its page. False when
    // memory is short.
    bool Finish();
    int Width() const { return width_; }

  private:
    void HandOver();
    void DrawHandedLines();
    void StopDrawing();

    RgbPicture& picture_;
    const PageShaper& onPage_;
    PhotoDetails& details_;
    int width_ = 0;
    int orientation_ = 1;
    std::unique_ptr<PageStream> page_;
    // The block the decoder fills and the one being drawn.
    std::vector<uint8_t> filling_, handed_;
    int filled_ = 0, handedLines_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::thread drawer_;  // none: the lines are drawn as they are handed over
};
