// The writers of the planes of one print: the three colour planes taken
// channel by channel out of the 16-bit image, and the overcoat plane copied
// from the pattern. Both fill a 256 KiB buffer, pass every full buffer on and
// round the tail of each plane up to a whole 512-byte block with zeros; they
// stop as soon as a write fails (the device's writeOk turns FALSE).
#pragma once

#include "platform/win_types.h"
#include "render/image.h"

struct PDDevice;
class FinishPatternFile;

// Which de-interleaving kernel the colour plane writer uses. kAuto takes the
// widest the processor offers; the others exist so that every kernel can be
// checked against the literal writer.
enum class PlaneKernel { kAuto, kPlain, kSsse3, kAvx2 };

bool PlaneKernelSupported(PlaneKernel kernel);
const char* PlaneKernelName(PlaneKernel kernel);

// False only when the write buffer cannot be had (or the kernel is not
// supported); failed writes show in the device's writeOk.
bool WriteColorPlanes(PDDevice* device, const PDImage& image16,
                      PlaneKernel kernel = PlaneKernel::kAuto);
// Sends the first W x 2 bytes of each of the pattern's lines, for the lines of
// its rectangle. False when the buffer cannot be had or a write fails.
bool WriteFinishPlane(PDDevice* device, const PDImage& pattern);
// The same bytes read from the pattern file as they go out. A file that no
// longer holds them stops the document (writeOk turns FALSE): the print is
// already partly sent.
bool WriteFinishPlane(PDDevice* device, const FinishPatternFile& pattern);
