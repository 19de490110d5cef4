// The quarter turn of a band for papers that lie across the feed direction.
#pragma once

#include "render/image.h"

// Turns an 8-bit band a quarter turn clockwise, its left edge becoming the
// top edge: pixel (i, j) of the result is the band's pixel at column j, line
// height - 1 - i. The result has lines of exactly 3 x width bytes and a
// stride of the band's sign. False when its memory cannot be had.
bool TurnBandClockwise(const PDImage& band, PDImage& turned);

// The band's size once turned: its height across, its width down.
RECTL TurnedRect(const PDImage& band);

// Writes the turned band straight into `canvas`, the turned band's top left
// pixel at `placed`'s top left (in the canvas's coordinates); what falls
// outside the canvas is dropped and the rest of the canvas is left alone.
// The same bytes as turning and then copying, without the turned copy.
void TurnBandClockwiseInto(const PDImage& band, const RECTL& placed, PDImage& canvas);
