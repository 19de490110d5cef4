// The colour adjustment records stored byte for byte in the settings record
// and in the colour adjust file. Little-endian, no padding.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

#pragma pack(push, 1)

struct PDColorAdjust {
    BYTE adjustOn;
    BYTE sameGamma;
    BYTE sameContrast;
    BYTE sameBrightness;
    SHORT gamma[3];       // red, green, blue; -5..+5
    SHORT contrast[3];    // -128..+128
    SHORT brightness[3];  // -128..+128
};

struct PDFineChannel {
    BYTE mode;  // 1 multi-point spline, anything else single-point power curve
    BYTE pointIn;
    BYTE pointOut;
    BYTE pointCount;
    BYTE pointX[256];
    BYTE pointY[256];
};

struct PDFineAdjust {
    BYTE fineOn;
    BYTE eachColor;
    BYTE shownChannel;
    PDFineChannel channels[4];  // red, green, blue, all colours
};

#pragma pack(pop)

static_assert(sizeof(PDColorAdjust) == 22);
static_assert(offsetof(PDColorAdjust, gamma) == 4);
static_assert(offsetof(PDColorAdjust, contrast) == 10);
static_assert(offsetof(PDColorAdjust, brightness) == 16);
static_assert(sizeof(PDFineChannel) == 516);
static_assert(offsetof(PDFineChannel, pointX) == 4);
static_assert(offsetof(PDFineChannel, pointY) == 260);
static_assert(sizeof(PDFineAdjust) == 2067);
static_assert(offsetof(PDFineAdjust, channels) == 3);

inline constexpr int kFineChannelAll = 3;

// Writes the default channel: single point 128/128 kept for the power curve,
// the multi-point identity through (0, 0) and (255, 255).
void ResetFineChannel(PDFineChannel& channel);
// The default fine record: off, one curve for all colours, four reset channels.
void ResetFineAdjust(PDFineAdjust& fine);
// The default colour adjustment: off, the three "Same" boxes set, values 0.
void ResetColorAdjust(PDColorAdjust& adjust);
