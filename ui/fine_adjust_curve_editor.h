// The model of the Fine Adjust dialog's curve editor: which curve is edited,
// how a pointer position becomes levels, and what a press, a drag and a
// release do to the control points. The dialog feeds it mouse positions in
// client coordinates and redraws what it reports as changed.
#pragma once

#include <optional>

#include "common/color_adjust.h"
#include "common/tone_curves.h"
#include "platform/win_types.h"

inline constexpr int kCurveAreaSize = 256;
// A press up to this many levels right of an inner point takes that point.
inline constexpr int kPointCatchLevels = 10;

// The 256 x 256 editing area: input level x is column left + x, output level
// y is row top + 255 - y.
struct CurveArea {
    LONG left = 0;
    LONG top = 0;

    int InputAt(int px) const { return px - left; }
    int OutputAt(int py) const { return top - py + 255; }
    LONG ColumnOf(int input) const { return left + input; }
    LONG RowOf(int output) const { return top + 255 - output; }
    // The area the editor draws in, right and bottom excluded.
    LONG Right() const { return left + kCurveAreaSize; }
    LONG Bottom() const { return top + kCurveAreaSize; }
};

// Input and output level of the point last placed or dragged.
struct CurveReadout {
    int input;
    int output;
};

enum class FineChannel : int { Red = 0, Green = 1, Blue = 2, All = kFineChannelAll };

class PDCurveEditor {
  public:
    explicit PDCurveEditor(PDToneCurves& curves) : curves_(curves) {}

    // Loads the record into the curves (all four tables built) and takes its
    // switches. A shown channel outside red, green and blue (only a damaged
    // record has one) is shown as red.
    void Load(const PDFineAdjust& fine);
    // The curves and switches as the work block holds them.
    void Store(PDFineAdjust& fine) const;
    // The default record: fine curves on, one curve for all colours, four
    // identity curves. Loaded, and returned for the dialog's own copy.
    PDFineAdjust Defaults();

    void SetArea(const CurveArea& area) { area_ = area; }
    const CurveArea& Area() const { return area_; }

    bool FineOn() const { return fineOn_; }
    bool EachColor() const { return eachColor_; }
    int ShownChannel() const { return shown_; }
    int CurrentChannel() const { return eachColor_ ? shown_ : kFineChannelAll; }

    // The boxes of the dialog; the work block follows them so that the strips
    // and the output tables do.
    void SetFineOn(bool on);
    void SetEachColor(bool each);
    // The channel chosen in the list: while each colour has its own curve it
    // becomes the shown channel (anything but red, green or blue is ignored);
    // the edited channel's table is rebuilt either way.
    void ChooseChannel(int channel);

    // A press at client position (px, py). Accepted only while fine curves
    // are on and the press lies in the area (with ten columns of slack on the
    // left, nine on the right and a row above); then the point under it is
    // placed, the curve rebuilt and dragging starts.
    std::optional<CurveReadout> Press(int px, int py);
    // A move while dragging: the dragged point follows, swallowing the points
    // it passes. Nothing without an accepted press.
    std::optional<CurveReadout> Drag(int px, int py);
    // Ends dragging; true when a drag was going on (the capture is released).
    bool Release();
    bool Dragging() const { return dragging_; }

  private:
    PDCurveChannel& Current();
    void PlaceMultiPoint(int input, int output);
    void DragMultiPoint(int input, int output);
    void SetSinglePoint(int input, int output);

    PDToneCurves& curves_;
    CurveArea area_;
    bool fineOn_ = false;
    bool eachColor_ = false;
    int shown_ = 0;
    bool dragging_ = false;
};
