// Double to 32-bit integer conversion that is defined for every value.
#pragma once
#include <cmath>
#include <cstdint>
inline std::int32_t SaturatingTrunc(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}
