// The platform-free core of the device: everything a device takes from a
// complete settings record, and the records of numbers it reports to the
// engine.
#pragma once

#include "common/devmode.h"
#include "platform/engine/gdi_records.h"
#include "render/device.h"

// Fills every settings-derived field of the device.
void BuildDevice(PDDevice& device, const PDDevMode& settings);
GDIINFO FillGdiInfo(const PDDevice& device);
DEVINFO FillDevInfo(HPALETTE palette);

// Lines of the band surface: at most 15 MiB of 24-bit pixels; 0 when the page
// has no width.
LONG SurfaceBandLines(const PDDevice& device);
// Bytes of one surface line: 3 x width + 3 rounded down to a multiple of 4.
LONG SurfaceLineBytes(LONG width);
