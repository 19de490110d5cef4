/*
 * Overwrites colour adjustment records in place with their defaults; the fine record gets there by
 * resetting its channels one after another.
 */
#include "common/color_adjust.h"

#include <cstring>

void ResetFineChannel(PDFineChannel& channel) {
    channel.mode = 1;
    channel.pointIn = 128;
    channel.pointOut = 128;
    channel.pointCount = 2;
    std::memset(channel.pointX, 0, sizeof channel.pointX);
    // With all outputs filled to 255, point 1 already ends at 255 and only point 0 needs lowering.
    std::memset(channel.pointY, 255, sizeof channel.pointY);
    channel.pointX[1] = 255;
    channel.pointY[0] = 0;
}

void ResetFineAdjust(PDFineAdjust& fine) {
    fine.fineOn = 0;
    fine.eachColor = 0;
    fine.shownChannel = 0;
    for (auto& channel : fine.channels) ResetFineChannel(channel);
}

void ResetColorAdjust(PDColorAdjust& adjust) {
    std::memset(&adjust, 0, sizeof adjust);
    adjust.sameGamma = 1;
    adjust.sameContrast = 1;
    adjust.sameBrightness = 1;
}
