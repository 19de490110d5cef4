/*
 * Computes 8-bit tone levels from control points, by a power curve or a cubic spline. SolveSpline
 * has to run first on the same points, since EvaluateSpline reads its coefficients. Both curves
 * end in TruncateLevel, which bounds the double before the cast to BYTE.
 */
#include "common/curve_math.h"

#include <cmath>

BYTE TruncateLevel(double value) {
    if (!(value > 0.0)) return 0;  // also NaN
    if (value >= 255.0) return 255;
    return static_cast<BYTE>(value);
}

double PowerExponent(BYTE pointIn, BYTE pointOut) {
    // 128 to 64 gives log(0.25) / log(0.5) = 2, and PowerLevel(2, 128) returns 64 again.
    return std::log(pointOut / 256.0) / std::log(pointIn / 256.0);
}

BYTE PowerLevel(double p, int i) {
    return TruncateLevel(256.0 * std::pow(i / 256.0, p));
}

void SolveSpline(const BYTE* x, const BYTE* y, int n, double* sigma) {
    for (int k = 0; k < n; ++k) sigma[k] = 0.0;
    if (n < 3) return;
    double h[256];
    double s[256];
    for (int k = 0; k + 1 < n; ++k) {
        h[k] = static_cast<double>(x[k + 1]) - x[k];
        s[k] = (static_cast<double>(y[k + 1]) - y[k]) / h[k];
    }
    // Elimination down the tridiagonal system, then back substitution. The
    // strictly rising inputs keep every diagonal above zero.
    double d[256];
    double r[256];
    d[1] = 2.0 * (static_cast<double>(x[2]) - x[0]);
    r[1] = s[1] - s[0];
    for (int k = 1; k <= n - 3; ++k) {
        double f = h[k] / d[k];
        r[k + 1] = (s[k + 1] - s[k]) - f * r[k];
        d[k + 1] = 2.0 * (static_cast<double>(x[k + 2]) - x[k]) - f * h[k];
    }
    // The end coefficients stay 0, the natural end condition. With three points both loops are
    // skipped and this line alone solves the system.
    sigma[n - 2] = r[n - 2] / d[n - 2];
    for (int k = n - 3; k >= 1; --k) sigma[k] = (r[k] - h[k] * sigma[k + 1]) / d[k];
}

BYTE EvaluateSpline(const BYTE* x, const BYTE* y, const double* sigma, int n, int v) {
    if (n <= 0) return 0;
    if (n == 1) return y[0];
    int lo = 0;
    int hi = n - 1;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (x[mid] < v) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // lo is the first point at or above v, or the last point. For x = 0, 128, 255, v = 128 gives p
    // = 0 and v = 129 gives p = 1.
    int p = lo > 0 ? lo - 1 : 0;
    double h = static_cast<double>(x[p + 1]) - x[p];
    double t = static_cast<double>(v) - x[p];
    double a = sigma[p];
    double b = sigma[p + 1];
    double y0 = y[p];
    double y1 = y[p + 1];
    double value = y0 + t * ((y1 - y0) / h - (2.0 * a + b) * h + t * (3.0 * a + (b - a) * t / h));
    return TruncateLevel(value);
}
