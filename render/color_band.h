// How a band's pixels are walked through the colour steps: which instruction
// set converts them and how many threads share the lines. Every choice gives
// the same bytes; ConvertBand takes the defaults.
#pragma once

#include "platform/engine/engine.h"
#include "platform/win_types.h"

struct PDDevice;

enum class ColorKernel {
    kAuto,      // the widest one the processor has
    kPortable,  // plain C++, three channels packed into one 64-bit word
    kSse41,
    kAvx2,
};

struct ColorBandOptions {
    ColorKernel kernel = ColorKernel::kAuto;
    // 0: two threads for large bands when the machine has two cores, else one.
    int threads = 0;
};

bool ColorKernelSupported(ColorKernel kernel);
const char* ColorKernelName(ColorKernel kernel);

// ConvertBand with a chosen kernel and thread count (an unsupported kernel
// falls back to the portable one).
BOOL ConvertBandWith(PDDevice* device, SURFOBJ* surface, const ColorBandOptions& options);
