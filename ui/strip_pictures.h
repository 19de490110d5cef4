// The ramps of the preview strips: complete 24-bit bitmap files, 256 pixels
// wide, pixel x at level x in red, green, blue or all three.
#pragma once

#include <vector>

#include "platform/win_types.h"
#include "ui/preview_strips.h"

// The bitmap file of strip `strip` (0 red, 1 green, 2 blue, 3 grey).
std::vector<BYTE> StripRampFile(int strip);
