// Resampling a photo whose lines arrive as its file stores them onto the
// page the photo makes once turned or mirrored by its orientation tag,
// without the turned photo ever being held: every target pixel comes out
// exactly as ResampleInto gives it from the turned photo.
#pragma once

#include <memory>

#include "printhost/photo_picture.h"
#include "printhost/photo_resample.h"

class OrientedResampler {
  public:
    // `window` and `target` are in the frame of the photo once turned by
    // `orientation` (1..8; other values leave it as stored). Throws
    // std::invalid_argument as ResampleInto does, std::bad_alloc when memory
    // is short.
    OrientedResampler(int storedWidth, int storedHeight, int orientation,
                      const SourceWindow& window, RgbPicture& destination, const PixelRect& target);
    ~OrientedResampler();
    OrientedResampler(const OrientedResampler&) = delete;
    OrientedResampler& operator=(const OrientedResampler&) = delete;

    // The next stored line, top first: storedWidth x 3 bytes.
    void AddLine(const uint8_t* rgb);

    class Lines;  // how the lines of one kind of orientation are taken

  private:
    std::unique_ptr<Lines> lines_;
};
