// The four preview strips of the Color Adjust page and the Fine Adjust
// dialog: red, green, blue and grey ramps (bitmap resources of type 2000, 256
// pixels wide, pixel x at level x) drawn through the current curves.
#pragma once

#include "common/tone_curves.h"
#include "platform/window/window.h"
#include "ui/drawing.h"

inline constexpr DWORD kStripResourceType = 2000;
inline constexpr int kStripCount = 4;
// Red, green, blue and grey ramps, in the order the strips are stacked.
inline constexpr DWORD kStripResourceIds[kStripCount] = {143, 144, 145, 146};

enum class StripCurves {
    Basic,  // the colour adjustment, only while it is switched on
    Fine,   // the fine curves, only while they are switched on
};

// Stretches each ramp, mapped through the curves, onto its place. A ramp
// missing from the module leaves its place as it is.
void DrawPreviewStrips(HDC dc, HMODULE module, const RECT (&places)[kStripCount],
                       PDToneCurves& curves, StripCurves which);

// The smallest rectangle holding the first and the last place.
RECT StripsRectangle(const RECT (&places)[kStripCount]);
