/*
 * Turns mouse presses and drags into control points of the current channel. Press sets a point and
 * starts a drag, Drag moves it and Release ends it; dragX and dragY carry the last position from
 * one call to the next. The view settings are held both in members and in the work record of
 * curves_, so the setters write both.
 */
#include "ui/fine_adjust_curve_editor.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool IsColourChannel(int channel) {
    return channel >= 0 && channel < kFineChannelAll;
}

// A single point at level 0 would make the power curve undefined.
BYTE SinglePointLevel(int level) {
    return static_cast<BYTE>(std::max(level, 1));
}

constexpr int kTopLevel = 255;

}  // namespace

void PDCurveEditor::Load(const PDFineAdjust& fine) {
    curves_.SetFine(fine);
    fineOn_ = fine.fineOn != 0;
    eachColor_ = fine.eachColor != 0;
    // A stored channel that is not a colour falls back to the first, since the value is later used
    // as an index.
    shown_ = IsColourChannel(fine.shownChannel) ? fine.shownChannel : 0;
    // A drag begun on the old curves must not go on with a point the new ones may lack.
    dragging_ = false;
}

void PDCurveEditor::Store(PDFineAdjust& fine) const {
    curves_.GetFine(fine);
}

// Loads the defaults into the editor as well as returning them, with fine curves switched on after
// the reset.
PDFineAdjust PDCurveEditor::Defaults() {
    PDFineAdjust fine{};
    ResetFineAdjust(fine);
    fine.fineOn = 1;
    Load(fine);
    return fine;
}

void PDCurveEditor::SetFineOn(bool on) {
    fineOn_ = on;
    curves_.FineWork().fineOn = on ? 1 : 0;
}

void PDCurveEditor::SetEachColor(bool each) {
    eachColor_ = each;
    curves_.FineWork().eachColor = each ? 1 : 0;
}

void PDCurveEditor::ChooseChannel(int channel) {
    if (eachColor_ && IsColourChannel(channel)) {
        shown_ = channel;
        curves_.FineWork().shownChannel = static_cast<BYTE>(channel);
    }
    // Runs even when the choice was ignored, so the current channel's curve is rebuilt in either
    // case.
    curves_.RebuildChannel(CurrentChannel());
}

PDCurveChannel& PDCurveEditor::Current() {
    return curves_.FineWork().channels[CurrentChannel()];
}

std::optional<CurveReadout> PDCurveEditor::Press(int px, int py) {
    if (!fineOn_) return std::nullopt;
    int input = area_.InputAt(px);
    int output = area_.OutputAt(py);
    // Presses slightly beside the area still count, which makes the end points easier to catch.
    if (input < -kPointCatchLevels || input > kCurveAreaSize + kPointCatchLevels - 1 ||
        output < 0 || output > kCurveAreaSize) {
        return std::nullopt;
    }
    input = std::clamp(input, 0, kTopLevel);
    output = std::min(output, kTopLevel);  // a press one row above the area
    if (Current().mode != 0) {
        PlaceMultiPoint(input, output);
    } else {
        SetSinglePoint(input, output);
    }
    PDCurveChannel& channel = Current();
    curves_.BuildChannelCurve(channel);
    // The next Drag looks for its point at this input, so it has to match the point just placed.
    channel.dragX = static_cast<SHORT>(input);
    channel.dragY = static_cast<SHORT>(output);
    dragging_ = true;
    return CurveReadout{input, output};
}

// A press close to the right of an inner point takes that point along; the
// end points at 0 and 255 only move up and down.
void PDCurveEditor::PlaceMultiPoint(int input, int output) {
    int c = CurrentChannel();
    int k = curves_.FindPoint(c, static_cast<BYTE>(input));
    int near = Current().pointX[k];
    // Removing the neighbour first makes the press move it instead of adding a second point beside
    // it.
    if (std::abs(near - input) <= kPointCatchLevels && near != 0 && near != kTopLevel) {
        curves_.RemovePoint(c, static_cast<BYTE>(near));
    }
    curves_.InsertPoint(c, static_cast<BYTE>(input), static_cast<BYTE>(output));
}

std::optional<CurveReadout> PDCurveEditor::Drag(int px, int py) {
    if (!dragging_) return std::nullopt;
    int input = std::clamp(area_.InputAt(px), 0, kTopLevel);
    int output = std::clamp(area_.OutputAt(py), 0, kTopLevel);
    if (Current().mode != 0) {
        DragMultiPoint(input, output);
    } else {
        SetSinglePoint(input, output);
    }
    curves_.RebuildChannel(CurrentChannel());
    PDCurveChannel& channel = Current();
    channel.dragX = static_cast<SHORT>(input);
    channel.dragY = static_cast<SHORT>(output);
    return CurveReadout{input, output};
}

// The dragged point swallows the points it passes and any point at its new
// input; an end point dragged sideways stays where it was and the dragged
// copy becomes an inner point.
void PDCurveEditor::DragMultiPoint(int input, int output) {
    int c = CurrentChannel();
    const PDCurveChannel& channel = Current();
    int dragX = channel.dragX;
    int dragY = channel.dragY;
    // Dragging from 100 to 120 clears 101 to 120, and dragging back to 80 clears 80 to 99. The
    // dragged point itself is spared, because MovePoint still needs it.
    if (input > dragX) curves_.RemovePointsInRange(c, dragX + 1, input);
    if (input < dragX) curves_.RemovePointsInRange(c, input, dragX - 1);
    curves_.MovePoint(c, static_cast<BYTE>(dragX), static_cast<BYTE>(input),
                      static_cast<BYTE>(output));
    // If the point at 0 is dragged to 10, MovePoint takes it to 10 and this puts a point back at 0
    // with its previous output.
    if (input != dragX && (dragX == 0 || dragX == kTopLevel)) {
        curves_.InsertPoint(c, static_cast<BYTE>(dragX), static_cast<BYTE>(dragY));
    }
}

void PDCurveEditor::SetSinglePoint(int input, int output) {
    PDCurveChannel& channel = Current();
    channel.pointIn = SinglePointLevel(input);
    channel.pointOut = SinglePointLevel(output);
}

// Tells the caller whether a drag was under way, so that a release without a press can be ignored.
bool PDCurveEditor::Release() {
    bool was = dragging_;
    dragging_ = false;
    return was;
}
