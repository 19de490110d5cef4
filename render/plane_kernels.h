// Kernels that take one channel out of a line of 16-bit blue-green-red pixels
// and store its samples most significant byte first: a de-interleave by three
// and a byte swap. Wider kernels are compiled for their instruction set through
// function attributes and chosen at run time.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

// Stores the `channel` sample (0, 1 or 2) of `count` pixels starting at
// `pixels` as 2 x count big-endian bytes at `out`. Reads only those pixels.
// `ahead` points at the same pixels of the line that comes next (or at
// `pixels` for the last line, or null): the kernels fetch it into the cache as they
// go, because images stored bottom-up are walked towards lower addresses,
// line by line, where the processor's own prefetching does not follow.
using ChannelKernel = void (*)(const BYTE* pixels, std::size_t count, int channel, BYTE* out,
                               const BYTE* ahead);

void ExtractChannelPlain(const BYTE* pixels, std::size_t count, int channel, BYTE* out,
                         const BYTE* ahead);
void ExtractChannelSsse3(const BYTE* pixels, std::size_t count, int channel, BYTE* out,
                         const BYTE* ahead);
void ExtractChannelAvx2(const BYTE* pixels, std::size_t count, int channel, BYTE* out,
                        const BYTE* ahead);

bool CpuHasSsse3();
bool CpuHasAvx2();
