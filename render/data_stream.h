// The printer data stream: document header, print headers, three 16-bit
// big-endian colour planes and the overcoat finish plane, written in whole
// 512-byte blocks through the device's printer handle.
#pragma once

#include <array>
#include <cstddef>

#include "platform/win_types.h"
#include "render/image.h"
#include "render/stream_format.h"

struct PDDevice;

inline constexpr std::size_t kPlaneBufferBytes = 262144;
inline constexpr LONG kPatternWidth = 1864;
inline constexpr LONG kPatternLines = 2742;
inline constexpr LONG kPatternStride = 3728;
inline constexpr std::size_t kPatternBytes = 10222176;  // 2742 lines x 3728 bytes
inline constexpr const char* kPatternFileName = "R47MAT01.raw";
// The largest print the pattern can cover.
inline constexpr LONG kFinishMaxWidth = 1864;
inline constexpr LONG kFinishMaxHeight = 2730;

// The only way bytes leave the driver; clears the sticky writeOk on a failed
// or short write and does nothing once it is clear.
void WriteBlock(PDDevice* device, const void* bytes, std::size_t count);
BOOL WriteDocumentHeader(PDDevice* device);
// Sends one print: header, three planes, and the finish plane when on.
BOOL SendImage(PDDevice* device, const PDImage& image16, int speedMode);
// The pattern for a W x H print: the whole file in memory, lines top first,
// rectangle (0, 0, W, H + 12). False when the file is missing, short or
// unreadable, or the print is larger than the pattern covers.
BOOL LoadFinishPattern(PDDevice* device, LONG width, LONG height, PDImage& pattern);

// The print header of a W x H print with the device's settings; `speedMode` is
// 0 Fine, 1 SuperFine, 2 UltraFine.
std::array<BYTE, kHeaderBytes> BuildPrintHeader(const PDDevice& device, LONG width, LONG height,
                                                int speedMode);
