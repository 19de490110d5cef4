// Saturating conversions from double to the integer types of the image
// pipeline: every value, NaN included, has a defined result.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Drops the fraction (towards zero); values beyond the 32-bit range give its
// nearest end and NaN gives 0.
inline std::int32_t SaturatingTrunc(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}
