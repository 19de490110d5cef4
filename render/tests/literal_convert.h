// The literal 8-to-16-bit conversion, kept as the oracle of the optimised one:
// every line, every pixel, one table lookup per sample.
#pragma once

#include <cstring>

#include "render/image_effect.h"

inline void LiteralConvertTo16(const PDImage& image8, PDImage& image16,
                               const CEffectParams& params) {
    for (LONG y = 0; y < image8.Height(); ++y) {
        const BYTE* in = image8.Line(y);
        BYTE* out = image16.Line(y);
        for (LONG x = 0; x < image8.Width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                WORD sample = params.toneTable[c][in[3 * x + c]];
                std::memcpy(out + 6 * x + 2 * c, &sample, 2);
            }
        }
    }
}
