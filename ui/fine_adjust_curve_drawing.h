// Drawing of the Fine Adjust dialog's curve editor: the frame, the dotted
// grid, the curves in their channel colours with 5 x 5 markers on the
// control points, clipped to the 256 x 256 area.
#pragma once

#include "common/tone_curves.h"
#include "ui/drawing.h"
#include "ui/fine_adjust_curve_editor.h"

// Colours of the curves with separate curves per colour: the edited channel
// in full colour, the two others light.
inline constexpr COLORREF kChannelColours[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
inline constexpr COLORREF kLightChannelColours[3] = {RGB(255, 200, 200), RGB(125, 255, 200),
                                                     RGB(100, 160, 255)};
inline constexpr COLORREF kCommonCurveColour = RGB(0, 0, 0);

// Frame (filled white with `background`), grid and, while fine curves are
// on, the curves of the editor's current view.
void DrawCurveEditor(HDC dc, const PDCurveEditor& editor, const PDToneCurves& curves,
                     bool background);

// One curve through its table, with a marker on each control point when
// `markers` is set, in pen and brush colour `colour`.
void DrawCurve(HDC dc, const CurveArea& area, const PDCurveChannel& channel, COLORREF colour,
               bool markers);
