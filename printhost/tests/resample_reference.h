// The pieces of the plain resampling reference shared by the page picture
// tests and the resampling benchmark: the Lanczos-3 kernel and the sRGB
// transfer functions, in double precision.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reference {

inline double Lanczos3(double x) {
    if (x == 0) return 1;
    if (std::abs(x) >= 3) return 0;
    double p = std::numbers::pi * x;
    return 3 * std::sin(p) * std::sin(p / 3) / (p * p);
}

inline double ToLinear(int v) {
    double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

inline int FromLinear(double l) {
    l = std::clamp(l, 0.0, 1.0);
    double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255));
}

}  // namespace reference
