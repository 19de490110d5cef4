// The colour plane writer written the plain way, one sample at a time: the
// oracle the optimised writer is checked against and measured with.
#pragma once

#include <cstring>
#include <memory>
#include <new>

#include "render/data_stream.h"
#include "render/device.h"

// Goes over the print three times, once per channel, so each plane goes out whole before the next
// begins. False means only that the buffer could not be had; a failed write returns true and shows
// in device->writeOk.
inline bool WriteColorPlanesLiteral(PDDevice* device, const PDImage& image) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kPlaneBufferBytes]);
    if (!buffer) return false;
    for (int channel = 0; channel < 3; ++channel) {
        std::memset(buffer.get(), 0, kPlaneBufferBytes);
        std::size_t used = 0;
        for (LONG y = 0; y < image.Height(); ++y) {
            const BYTE* line = image.Line(y);
            for (LONG x = 0; x < image.Width(); ++x) {
                WORD sample;
                std::memcpy(&sample, line + (3 * x + channel) * 2, 2);
                // The high byte goes first: 0x1234 is written as 12 then 34.
                buffer[used++] = static_cast<BYTE>(sample >> 8);
                buffer[used++] = static_cast<BYTE>(sample & 0xFF);
                if (used == kPlaneBufferBytes) {
                    WriteBlock(device, buffer.get(), used);
                    if (!device->writeOk) return true;
                    std::memset(buffer.get(), 0, kPlaneBufferBytes);
                    used = 0;
                }
            }
        }
        if (used > 0) {
            // The last piece is rounded up to whole 512-byte blocks, so 1300 bytes go out as 1536,
            // and the earlier memset makes the filling zeros.
            WriteBlock(device, buffer.get(), (used + 511) / 512 * 512);
            if (!device->writeOk) return true;
        }
    }
    return true;
}
