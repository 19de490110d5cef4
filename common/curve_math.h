// The arithmetic of the tone curves: levels are computed in double precision
// and brought back to 0..255 by clamping and truncating; the single-point
// power curve and the natural cubic spline through control points.
#pragma once

#include "platform/win_types.h"

// Clamps `value` to 0..255 and truncates it toward zero. NaN gives 0, so a
// curve built from a damaged record never converts an undefined value.
BYTE TruncateLevel(double value);

// The exponent of the power curve through (pointIn, pointOut) on a scale of
// 256. Inputs or outputs of 0 give an infinite or undefined exponent; the
// curve built from it still yields defined levels through TruncateLevel.
double PowerExponent(BYTE pointIn, BYTE pointOut);

// Level of the power curve with exponent `p` at input level `i`.
BYTE PowerLevel(double p, int i);

// Fills sigma[0..n-1] with one sixth of the second derivative of the natural
// cubic spline through (x[k], y[k]). Inputs must rise strictly; with fewer
// than three points every coefficient is 0 (a straight line).
void SolveSpline(const BYTE* x, const BYTE* y, int n, double* sigma);

// The spline's level at input v (0..255); segments outside the points are
// extrapolated. One point gives its own output everywhere; no point gives 0.
BYTE EvaluateSpline(const BYTE* x, const BYTE* y, const double* sigma, int n, int v);
