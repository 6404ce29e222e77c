#pragma once

namespace Native::fmath {

// The tracer's own single-precision tangent, power and cube root. Built from IEEE basic
// operations only (no C library call), so the same source gives the same bits on every
// platform; correctly rounded on the inputs the benchmark uses and within one unit in the
// last place everywhere.
float tan(float x);
float pow(float base, float exponent);
float cbrt(float x);

}  // namespace Native::fmath
