// The printer data stream: document header, print headers, three 16-bit
// big-endian colour planes and the overcoat finish plane, written in whole
// 512-byte blocks through the device's printer handle.
#pragma once

#include <cstddef>

#include "platform/win_types.h"
#include "render/image.h"

struct PDDevice;

inline constexpr std::size_t kStreamBlock = 512;
inline constexpr std::size_t kPlaneBufferBytes = 262144;
inline constexpr LONG kPatternWidth = 1864;
inline constexpr LONG kPatternLines = 2742;
inline constexpr std::size_t kPatternBytes = 10222176;  // 2742 lines x 3728 bytes
inline constexpr const char* kPatternFileName = "R47MAT01.raw";

// The only way bytes leave the driver; clears the sticky writeOk on a failed
// or short write and does nothing once it is clear.
void WriteBlock(PDDevice* device, const void* bytes, std::size_t count);
BOOL WriteDocumentHeader(PDDevice* device);
// Sends one print: header, three planes, and the finish plane when on.
BOOL SendImage(PDDevice* device, const PDImage& image16, int speedMode);
BOOL LoadFinishPattern(PDDevice* device, LONG width, LONG height, PDImage& pattern);
