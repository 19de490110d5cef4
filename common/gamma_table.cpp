// The gamma table: eleven rows of 256 levels for gamma steps -5..+5. Each row
// follows round(255 * (i / 255)^g) and passes exactly through the sampled
// levels the printer's calibration fixes; between samples the power rule is
// held inside the neighbouring samples so every row stays non-decreasing.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/printer_tables.h"

namespace {

constexpr int kSampleInputs[] = {0, 1, 8, 16, 32, 64, 96, 128, 160, 192, 224, 255};

constexpr int kSamples[11][12] = {
    {0, 0, 0, 0, 1, 7, 20, 42, 75, 121, 181, 255},
    {0, 0, 1, 2, 7, 24, 48, 79, 115, 157, 204, 255},
    {0, 0, 2, 5, 13, 34, 62, 94, 129, 169, 211, 255},
    {0, 0, 3, 8, 19, 45, 75, 108, 142, 179, 217, 255},
    {0, 1, 6, 12, 26, 56, 87, 119, 153, 187, 221, 255},
    {0, 1, 8, 16, 32, 64, 96, 128, 160, 192, 224, 255},
    {0, 2, 11, 21, 39, 74, 106, 137, 168, 198, 227, 255},
    {0, 3, 16, 28, 49, 84, 117, 147, 176, 203, 230, 255},
    {0, 5, 23, 37, 60, 97, 129, 158, 184, 209, 233, 255},
    {0, 9, 32, 49, 74, 111, 142, 169, 193, 215, 236, 255},
    {0, 28, 64, 84, 111, 147, 173, 194, 212, 228, 243, 255},
};

constexpr double kExponents[11] = {2.6, 1.7, 1.45, 1.25, 1.1, 1.0, 0.9, 0.8, 0.7, 0.6, 0.4};

std::array<BYTE, kGammaTableSize> BuildTable() {
    std::array<BYTE, kGammaTableSize> table{};
    for (int row = 0; row < 11; ++row) {
        BYTE* out = table.data() + row * 256;
        for (int s = 0; s + 1 < 12; ++s) {
            int x0 = kSampleInputs[s], x1 = kSampleInputs[s + 1];
            int y0 = kSamples[row][s], y1 = kSamples[row][s + 1];
            for (int i = x0; i <= x1; ++i) {
                double rule = std::round(255.0 * std::pow(i / 255.0, kExponents[row]));
                out[i] = static_cast<BYTE>(std::clamp(static_cast<int>(rule), y0, y1));
            }
            out[x0] = static_cast<BYTE>(y0);
            out[x1] = static_cast<BYTE>(y1);
        }
    }
    return table;
}

}  // namespace

const BYTE* GammaTable() {
    static const std::array<BYTE, kGammaTableSize> table = BuildTable();
    return table.data();
}
