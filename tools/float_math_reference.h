#pragma once

// Correctly rounded single-precision tan, cbrt and pow for checking fmath against: MPFR
// decides every result that the C library's double functions cannot settle beyond doubt.

#include <cstdint>

namespace quarn::tools {

// The exact function value rounded to the nearest float (ties to even, subnormals and
// overflow as IEEE single precision has them), computed by MPFR.
float mpfrTan(float x);
float mpfrCbrt(float x);
float mpfrPow(float x, float y);

// The same results, faster: the double-precision C library value (accurate to about 2^-52)
// decides when every value within 2^-40 of it rounds to the same float; MPFR otherwise.
float correctTan(float x);
float correctCbrt(float x);
float correctPow(float x, float y);

// Difference of a and b in units in the last place, counted in float steps (0 for equal
// values, for +0 and -0 and for two NaNs; a huge count when only one is NaN).
std::int64_t ulpSteps(float a, float b);

// |got - exact| in ulps of the float spacing at `exact` (an accurate double value); 0 when
// got equals exact or both are NaN or infinite alike.
double ulpError(float got, double exact);

}  // namespace quarn::tools
