// Resampling a part of a picture onto a rectangle of another: a separable
// Lanczos-3 filter applied in linear light.
//
// Linear light because a print shows the light the picture's pixels stand for:
// averaging sRGB codes directly darkens fine bright detail (a black and white
// line pattern shrunk to grey comes out far too dark) and shifts the colour of
// small saturated detail. The samples are decoded through a table, filtered as
// floats, and encoded back through a 16-bit table, which is fine enough that a
// flat colour comes back exactly. Lanczos-3 keeps the picture sharp; its small
// overshoot at hard edges is clipped to the sample range.
//
// The horizontal pass runs line by line into a ring of as many filtered lines
// as the vertical filter needs, so memory stays a few lines however large the
// source; the output lines are shared among the processor's cores.
#pragma once

#include <memory>

#include "printhost/photo_picture.h"

// A rectangle of the source in its pixel units (pixel x covers x .. x + 1);
// it may be fractional and reach outside the picture, whose edge pixels then
// repeat.
struct SourceWindow {
    double left = 0, top = 0, width = 0, height = 0;
};

struct PixelRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Fills `target` of `destination` (which must lie inside it) with the window
// of `source` scaled to the target's size.
void ResampleInto(const RgbPicture& source, const SourceWindow& window, RgbPicture& destination,
                  const PixelRect& target);

// The same filter for a source whose lines arrive one after another, top
// first: each target line is written as soon as the source lines it reads
// are in, so that the memory taken is a few filtered lines of the target's
// width, however tall the source. The target lines come out exactly as
// ResampleInto writes them.
class StreamResampler {
  public:
    // Throws std::invalid_argument as ResampleInto does, std::bad_alloc when
    // memory is short. `bottomUp`: the source's lines arrive bottom first.
    StreamResampler(int sourceWidth, int sourceHeight, const SourceWindow& window,
                    RgbPicture& destination, const PixelRect& target, bool bottomUp = false);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    // Splits the work into `parts` runs of target columns (at most one a
    // column), each of which may then take its lines on a thread of its
    // own; before the first line.
    void Split(int parts);
    int Parts() const;

    // The next source line: sourceWidth x 3 bytes, for every part in turn.
    void AddLine(const uint8_t* rgb);
    // The next source line for one part.
    void AddLine(const uint8_t* rgb, int part);
    // Every target line has been written (by every part).
    bool Done() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};
