/*
 * Produces reference float results and measures how far other results lie from them. The correct
 * functions pass a C library double to settle, which calls the matching MPFR function only when
 * the rounding is in doubt. The MPFR functions share viaMpfr for setup, rounding to float and
 * cleanup.
 */
#include "tools/float_math_reference.h"

#include <mpfr.h>

#include <bit>
#include <cmath>

namespace quarn::tools {
namespace {

// 256 bits are far more than any float input needs (MPFR reduces tan's argument exactly at
// any precision).
constexpr mpfr_prec_t kPrec = 256;

template <typename Compute>
float viaMpfr(Compute compute) {
    mpfr_t v;
    mpfr_init2(v, kPrec);
    compute(v);
    const float f = mpfr_get_flt(v, MPFR_RNDN);
    mpfr_clear(v);
    return f;
}

// Rounding is monotonic, so if both ends of the interval round to one float, everything between
// does too. NaN never compares equal and goes to exact; zeros and infinities return at once.
float settle(double approx, float (*exact)(float, float), float x, float y) {
    constexpr double bound = 0x1p-40;
    const float lo = static_cast<float>(approx * (1.0 - bound));
    const float hi = static_cast<float>(approx * (1.0 + bound));
    if (lo == hi) return lo;
    return exact(x, y);
}

}  // namespace

float mpfrTan(float x) {
    return viaMpfr([x](mpfr_t v) {
        mpfr_set_flt(v, x, MPFR_RNDN);
        mpfr_tan(v, v, MPFR_RNDN);
    });
}

float mpfrCbrt(float x) {
    return viaMpfr([x](mpfr_t v) {
        mpfr_set_flt(v, x, MPFR_RNDN);
        mpfr_cbrt(v, v, MPFR_RNDN);
    });
}

float mpfrPow(float x, float y) {
    return viaMpfr([x, y](mpfr_t v) {
        mpfr_t b, e;
        // A float has at most 24 significant bits, so both operands are held exactly.
        mpfr_init2(b, 24);
        mpfr_init2(e, 24);
        mpfr_set_flt(b, x, MPFR_RNDN);
        mpfr_set_flt(e, y, MPFR_RNDN);
        mpfr_pow(v, b, e, MPFR_RNDN);
        mpfr_clear(b);
        mpfr_clear(e);
    });
}

float correctTan(float x) {
    return settle(
        std::tan(static_cast<double>(x)), [](float a, float) { return mpfrTan(a); }, x, 0.0f);
}

float correctCbrt(float x) {
    return settle(
        std::cbrt(static_cast<double>(x)), [](float a, float) { return mpfrCbrt(a); }, x, 0.0f);
}

float correctPow(float x, float y) {
    return settle(
        std::pow(static_cast<double>(x), static_cast<double>(y)),
        [](float a, float b) { return mpfrPow(a, b); }, x, y);
}

std::int64_t ulpSteps(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) == std::isnan(b) ? 0 : 1LL << 40;
    const auto ordered = [](float f) {
        // Maps sign-magnitude bits to a monotonic integer: both zeros become 0, the smallest
        // subnormals 1 and -1, two steps apart.
        const auto bits = std::bit_cast<std::uint32_t>(f);
        const auto magnitude = static_cast<std::int64_t>(bits & 0x7FFFFFFFu);
        return (bits >> 31) != 0 ? -magnitude : magnitude;
    };
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

double ulpError(float got, double exact) {
    if (std::isnan(got) || std::isnan(exact))
        return std::isnan(got) == std::isnan(exact) ? 0.0 : INFINITY;
    if (static_cast<double>(got) == exact) return 0.0;
    if (std::isinf(got) || std::isinf(exact)) return INFINITY;
    int e = std::ilogb(exact);
    // Below 2^-126 the float spacing stays at 2^-149. The clamp also covers exact == 0, where
    // ilogb returns a huge negative value.
    if (e < -126) e = -126;
    return std::fabs(static_cast<double>(got) - exact) / std::ldexp(1.0, e - 23);
}

}  // namespace quarn::tools
