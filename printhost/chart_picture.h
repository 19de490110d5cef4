// The colour test chart the project prints to check a printer: ramps, grey
// steps, saturated and skin-like patches, a hue field and fine line patterns.
#pragma once

#include "printhost/photo_picture.h"

inline constexpr int kChartDefaultWidth = 1228;  // the portrait 4x6 page at 300 dpi
inline constexpr int kChartDefaultHeight = 1864;
inline constexpr int kChartMinSide = 240;

// The chart at width x height pixels, laid out in proportion to the size and
// drawn with integer and basic floating-point arithmetic only, so the same
// size always gives the same bytes. Throws std::invalid_argument when a side
// is below kChartMinSide or the size exceeds the photo limits.
RgbPicture MakeColourChart(int width, int height);
