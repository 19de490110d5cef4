// The line compensation and sharpness pipeline over a 16-bit print, in place:
// vector kernels chosen at run time, and the samples of each line shared
// between two threads where the print is large enough to gain from it.
#pragma once

#include <vector>

#include "render/image_effect.h"

// The builds of the vector kernels, widest last. kAuto takes the widest the
// processor supports; a build it lacks falls back to the next narrower one.
enum class LineKernelSet { kAuto, kPlain, kSse2, kAvx2, kAvx512 };

// Whether the processor runs this build (kAuto and kPlain: always).
bool LineKernelSetSupported(LineKernelSet set);
// The build kAuto picks on this processor.
LineKernelSet BestLineKernelSet();
// "plain", "sse2", "avx2", "avx512" or "auto".
const char* LineKernelSetName(LineKernelSet set);

struct LinePipelineOptions {
    LineKernelSet kernels = LineKernelSet::kAuto;
    int threads = 0;  // 0: chosen by the print's size and the processors present
    // With two threads, one thread takes over after this line (2 or later)
    // even when its partner keeps pace (-1: only when the waits keep long).
    LONG soloAfterLine = -1;
    // When set, receives the history left after the last line (one double per
    // sample), which shows any difference in the doubles that the rounding to
    // output samples would hide.
    std::vector<double>* finalHistory = nullptr;
    // With two threads, the first thread's share of each line's samples, one
    // entry per stretch of lines in turn, instead of the share measured to
    // balance the two (none: measured).
    const std::vector<double>* firstPartShares = nullptr;
    // With two threads, the line from which both share the lines: the first
    // thread works alone up to it and then waits for its partner's (-1: the
    // first thread works alone only until its partner's thread runs).
    LONG partnerFromLine = -1;
};

// FALSE, with the image untouched, for an empty image, a zero stride, mean-level
// divisors below 1 or no memory for the working buffers.
BOOL RunLinePipeline(PDImage& image16, const CEffectParams& params, int sharpRow,
                     const LinePipelineOptions& options = {});
