// The tracer's own tan, pow and cbrt. Only IEEE basic operations in double: the results do
// not depend on any C library. Each function computes a double approximation with a known
// error bound and rounds it to float; when a rounding boundary lies within that bound, a
// careful path decides instead: pow and tan in double-double arithmetic (about 100 bits),
// cbrt by an exact comparison of cubes.
#include "tracer/float_math.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "tracer/float_math_kernels.h"

namespace Native::fmath {
namespace {

// --- double-double arithmetic: a value held as the unevaluated sum hi + lo ----------------

struct DD {
    double hi;
    double lo;
};

double absd(double v) { return v < 0.0 ? -v : v; }

DD neg(DD a) { return {-a.hi, -a.lo}; }

// Exact sum of two doubles.
DD twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Exact sum when |a| >= |b| or a is zero.
DD quickTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Splits a into two halves of 26 significant bits (exact without fused multiply-add).
void split(double a, double& hi, double& lo) {
    const double c = 0x1.0000002p27 * a;  // (2^27 + 1) a
    hi = c - (c - a);
    lo = a - hi;
}

// Exact product of two doubles.
DD twoProd(double a, double b) {
    const double p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD add(DD a, DD b) {
    DD s = twoSum(a.hi, b.hi);
    const DD t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = quickTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return quickTwoSum(s.hi, s.lo);
}

DD mul(DD a, DD b) {
    DD p = twoProd(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quickTwoSum(p.hi, p.lo);
}

DD mul(DD a, double b) {
    DD p = twoProd(a.hi, b);
    p.lo += a.lo * b;
    return quickTwoSum(p.hi, p.lo);
}

DD div(DD a, DD b) {
    const double q1 = a.hi / b.hi;
    DD rest = add(a, neg(mul(b, q1)));
    const double q2 = rest.hi / b.hi;
    rest = add(rest, neg(mul(b, q2)));
    const double q3 = rest.hi / b.hi;
    return add(quickTwoSum(q1, q2), DD{q3, 0.0});
}

// 2^e for a normal double exponent.
double powerOfTwo(int e) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// Rounds hi + lo (with |lo| <= half an ulp of hi) to the nearest float, ties to even. hi alone
// decides unless it is exactly halfway between two floats; then lo says on which side the
// value lies. A value within tieWindow * |hi| of the halfway point counts as exactly on it:
// the careful power is accurate to about 2^-100, and a power that is exactly halfway (such as
// 4097^2) must round to even.
float roundToFloat(DD v, double tieWindow) {
    const float f = static_cast<float>(v.hi);
    if (!(absd(v.hi) < 0x1p128)) return f;
    // Half the spacing of the floats around hi (2^-150 in the subnormal range).
    int e = static_cast<int>((std::bit_cast<std::uint64_t>(v.hi) >> 52) & 0x7FF) - 1023;
    e = e < -126 ? -126 : e;
    const double half = powerOfTwo(e - 24);
    const double q = v.hi / half;  // exact: a power of two
    const auto qi = static_cast<std::int64_t>(q);
    const bool halfway = static_cast<double>(qi) == q && (qi & 1) != 0;
    if (!halfway || absd(v.lo) <= tieWindow * absd(v.hi)) return f;
    return static_cast<float>(v.lo > 0.0 ? v.hi + half : v.hi - half);
}

// True when everything within relative distance bound of r rounds to the same float.
bool roundsSafely(double r, double bound) {
    return static_cast<float>(r * (1.0 - bound)) == static_cast<float>(r * (1.0 + bound));
}

DD invFactorial(int n, bool negative) {
    const DD v{tables::invFactorialHi[n], tables::invFactorialLo[n]};
    return negative ? neg(v) : v;
}

// --- pow ----------------------------------------------------------------------------------

// pow for x > 0 finite and y finite in double-double arithmetic, for the inputs whose double
// approximation lies too close to a rounding boundary. Same reductions as the fast path.
float powCareful(float x, float y) {
    std::uint32_t ix = std::bit_cast<std::uint32_t>(x);
    std::int32_t bias = 0;
    if (ix < 0x00800000u) {
        ix = std::bit_cast<std::uint32_t>(x * 0x1p23f);
        bias = 23;
    }
    const std::uint32_t tmp = ix - tables::logOffset;
    const std::uint32_t i = (tmp >> 16) & 127u;
    const std::int32_t k = (static_cast<std::int32_t>(tmp) >> 23) - bias;
    const double z = static_cast<double>(std::bit_cast<float>(ix - (tmp & 0xFF800000u)));
    const double r = z * tables::logInvC[i] - 1.0;  // exact

    // ln(1 + r) = r (1 - r/2 + r^2/3 - ...), 14 terms: |r| < 2^-8 leaves less than 2^-110.
    DD series{-tables::invIntegerHi[14], -tables::invIntegerLo[14]};
    for (int n = 13; n >= 1; --n) {
        const DD c{tables::invIntegerHi[n], tables::invIntegerLo[n]};
        series = add(mul(series, r), n % 2 == 1 ? c : neg(c));
    }
    const DD log2OnePlusR = mul(mul(series, r), DD{tables::invLn2Hi, tables::invLn2Lo});
    const DD log2c =
        add(twoSum(static_cast<double>(k), tables::logCHi[i]), DD{tables::logCLo[i], 0.0});
    const DD t = mul(add(log2c, log2OnePlusR), static_cast<double>(y));

    if (t.hi > 130.0) return std::numeric_limits<float>::infinity();
    if (t.hi < -160.0) return 0.0f;

    // t = n/32 + u/ln2 with n an integer and |u| <= ln2/64.
    constexpr double shift = 0x1.8p52;
    const double kn = t.hi * 32.0 + shift;
    const double nd = kn - shift;
    const auto n = static_cast<std::int64_t>(nd);
    const DD u = mul(twoSum(t.hi - nd * 0x1p-5, t.lo), DD{tables::ln2Hi, tables::ln2Lo});
    // e^u - 1 = u (1 + u/2! + ... + u^12/13!): the rest is below 2^-120.
    DD em1 = invFactorial(13, false);
    for (int m = 12; m >= 1; --m) em1 = add(mul(em1, u), invFactorial(m, false));
    em1 = mul(em1, u);
    const auto j = static_cast<std::uint32_t>(n & 31);
    const DD s{std::bit_cast<double>(tables::exp2Bits[j] + (static_cast<std::uint64_t>(j) << 47)),
               tables::exp2Lo[j]};
    DD result = add(s, mul(s, em1));
    const double scale = powerOfTwo(static_cast<int>((n - j) / 32));
    result.hi *= scale;
    result.lo *= scale;
    return roundToFloat(result, 0x1p-90);
}

// pow for x > 0 finite and y finite.
inline float powPositive(float x, float y) {
    const double r = kernels::powApprox(x, y);
    if (kernels::powRoundsSafely(r)) [[likely]]
        return static_cast<float>(r);
    return powCareful(x, y);
}

bool isInteger(float y) {
    // Every float of magnitude 2^23 or more is an integer.
    if (!(absd(y) < 0x1p23)) return true;
    return static_cast<float>(static_cast<std::int32_t>(y)) == y;
}

bool isOddInteger(float y) {
    // Floats of magnitude 2^24 or more are even.
    if (!(absd(y) < 0x1p24)) return false;
    const auto n = static_cast<std::int32_t>(y);
    return static_cast<float>(n) == y && (n & 1) != 0;
}

// Everything outside the fast domain, as C's powf defines it.
float powSpecial(float x, float y) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (y == 0.0f) return 1.0f;  // even for a NaN base
    if (x == 1.0f) return 1.0f;  // even for a NaN exponent
    if (x != x || y != y) return x + y;
    const float ax = x < 0.0f ? -x : x;
    if (y == inf || y == -inf) {
        if (ax == 1.0f) return 1.0f;  // pow(-1, +-inf)
        return (ax < 1.0f) == (y < 0.0f) ? inf : 0.0f;
    }
    const bool odd = isOddInteger(y);
    if (x == 0.0f) {
        if (y < 0.0f) return odd ? 1.0f / x : inf;  // 1/x keeps the sign of the zero
        return odd ? x : 0.0f;
    }
    if (x == inf) return y < 0.0f ? 0.0f : inf;
    if (x == -inf) {
        if (y < 0.0f) return odd ? -0.0f : 0.0f;
        return odd ? -inf : inf;
    }
    // Negative finite base: real only for an integer exponent.
    if (!isInteger(y)) return std::numeric_limits<float>::quiet_NaN();
    const float m = powPositive(ax, y);
    return odd ? -m : m;
}

// --- tan ----------------------------------------------------------------------------------

// Reduces |x| >= pi/4 (given as float bits ix, exponent at least -1): x = q pi/2 + r with q an
// integer and |r| <= pi/4, r to about 2^-104 relative. Returns r and whether q is odd.
// x 2/pi is formed exactly enough from the integer significand and a 192-bit window of the
// bits of 2/pi (the higher bits only add multiples of 4 to the product).
DD reduceHalfPi(std::uint32_t ix, bool& odd) {
    const int e = static_cast<int>(ix >> 23) - 127;  // x = m 2^(e - 23)
    const std::uint64_t m = (ix & 0x7FFFFFu) | 0x800000u;
    // The window starts at the bit of 2/pi of weight 2^-(e - 24), which gives m 2^1; in
    // twoOverPiBits (word 0 holds weights 2^31 .. 2^0) that is bit e + 7 from the top.
    const int start = e + 7;
    const int w = start >> 5;
    const int s = start & 31;
    std::uint32_t window[6];
    for (int j = 0; j < 6; ++j) {
        const std::uint64_t pair =
            (static_cast<std::uint64_t>(tables::twoOverPiBits[w + j]) << 32) |
            tables::twoOverPiBits[w + j + 1];
        window[j] = static_cast<std::uint32_t>(pair >> (32 - s));
    }
    // p = m * window mod 2^192: x 2/pi = p 2^-190 mod 4. The top two bits are the quadrant,
    // the other 190 the fraction.
    std::uint32_t p[6];
    std::uint64_t carry = 0;
    for (int j = 5; j >= 0; --j) {
        const std::uint64_t t = m * window[j] + carry;
        p[j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    std::uint32_t quadrant = p[0] >> 30;
    p[0] &= 0x3FFFFFFFu;
    const bool above = (p[0] & 0x20000000u) != 0;  // fraction >= 1/2: round q up
    if (above) {
        ++quadrant;
        // |fraction - 1| = 2^190 - fraction: negate the 190-bit number.
        std::uint64_t borrow = 1;
        for (int j = 5; j >= 0; --j) {
            const std::uint64_t t = static_cast<std::uint64_t>(~p[j]) + borrow;
            p[j] = static_cast<std::uint32_t>(t);
            borrow = t >> 32;
        }
        p[0] &= 0x3FFFFFFFu;
    }
    odd = (quadrant & 1u) != 0;
    constexpr double weight[6] = {0x1p-30, 0x1p-62, 0x1p-94, 0x1p-126, 0x1p-158, 0x1p-190};
    DD f{0.0, 0.0};
    for (int j = 0; j < 6; ++j) f = add(f, DD{static_cast<double>(p[j]) * weight[j], 0.0});
    if (above) f = neg(f);
    return mul(f, DD{tables::piOver2Hi, tables::piOver2Lo});
}

// Relative error bound of the double tangent below, with a wide margin (the error analysis
// gives about 2^-50).
constexpr double tanErrorBound = 0x1p-45;

// tan(r) (or -cot(r) when odd) in double-double from the Taylor series of sin and cos;
// |r| <= pi/4, terms up to r^28/28! (the rest is below 2^-110).
float tanCareful(DD r, bool odd, bool negative) {
    const DD r2 = mul(r, r);
    DD sinSeries = invFactorial(27, true);
    for (int n = 25; n >= 1; n -= 2)
        sinSeries = add(mul(sinSeries, r2), invFactorial(n, n % 4 == 3));
    DD cosSeries = invFactorial(28, false);
    for (int n = 26; n >= 0; n -= 2)
        cosSeries = add(mul(cosSeries, r2), invFactorial(n, n % 4 == 2));
    const DD s = mul(sinSeries, r);
    DD t = odd ? neg(div(cosSeries, s)) : div(s, cosSeries);
    if (negative) t = neg(t);
    return roundToFloat(t, 0.0);  // tan of a nonzero float is never halfway between floats
}

// --- cbrt ---------------------------------------------------------------------------------

// Sign of m^3 - a, exactly, for m (at most 25 significant bits) close to cbrt(a).
int cubeComparedTo(double m, double a) {
    const double m2 = m * m;  // exact: at most 50 bits
    const DD cube = twoProd(m2, m);
    const double d = cube.hi - a;    // exact: cube.hi and a are within a factor of 2
    const double sum = d + cube.lo;  // its sign is the sign of the exact sum
    return sum > 0.0 ? 1 : (sum < 0.0 ? -1 : 0);
}

}  // namespace

float pow(float x, float y) {
    if (kernels::powFastDomain(x, y)) [[likely]]
        return powPositive(x, y);
    return powSpecial(x, y);
}

float tan(float x) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t ix = bits & 0x7FFFFFFFu;
    if (ix >= 0x7F800000u) return x - x;  // NaN for infinities; a NaN stays NaN
    const bool negative = (bits >> 31) != 0;
    bool odd = false;
    DD r{static_cast<double>(std::bit_cast<float>(ix)), 0.0};
    if (ix >= 0x3F490FDBu) r = reduceHalfPi(ix, odd);  // |x| > pi/4

    // sin and cos of r.hi by Taylor series to r^18/18! (the rest is below 2^-55 of the sum),
    // then corrected for r.lo to first order.
    const double h = r.hi;
    const double h2 = h * h;
    double sinSeries = 0.0;
    for (int n = 17; n >= 3; n -= 2)
        sinSeries =
            sinSeries * h2 + (n % 4 == 3 ? -tables::invFactorialHi[n] : tables::invFactorialHi[n]);
    double cosSeries = 0.0;
    for (int n = 18; n >= 2; n -= 2)
        cosSeries =
            cosSeries * h2 + (n % 4 == 2 ? -tables::invFactorialHi[n] : tables::invFactorialHi[n]);
    const double sinH = h + h * (h2 * sinSeries);
    const double cosH = 1.0 + h2 * cosSeries;
    const double s = sinH + r.lo * cosH;
    const double c = cosH - r.lo * sinH;
    double t = odd ? -(c / s) : s / c;
    t = negative ? -t : t;
    if (roundsSafely(t, tanErrorBound)) return static_cast<float>(t);
    return tanCareful(r, odd, negative);
}

float cbrt(float x) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t ix = bits & 0x7FFFFFFFu;
    if (ix == 0 || ix >= 0x7F800000u) return x + x;  // zeros and infinities keep their sign
    const double a = static_cast<double>(std::bit_cast<float>(ix));

    // Newton's iteration y <- y - (y^3 - a) / (3 y^2). With a in [2^e, 2^(e+1)) and
    // e = 3 q + s, the root lies in [2^(q + s/3), 2^(q + (s+1)/3)); starting near the middle of
    // that range the error is at most 13 %, and six steps reach double precision (the error
    // squares each step).
    const int e = static_cast<int>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7FF) - 1023;
    const int q = (e >= 0 ? e : e - 2) / 3;
    constexpr double start[3] = {0x1.2p0, 0x1.6p0, 0x1.cp0};
    double y = start[e - 3 * q] * powerOfTwo(q);
    for (int n = 0; n < 6; ++n) y = y - (y * y * y - a) / (3.0 * (y * y));

    // y is within a few double ulps of the root; settle the rounding by comparing the cubes of
    // the halfway points next to the candidate with a, exactly. The root of a float is never
    // exactly halfway between two floats (a halfway point has 25 bits; its cube has over 24).
    float f = static_cast<float>(y);
    for (;;) {
        const float up = std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) + 1u);
        if (cubeComparedTo(0.5 * (static_cast<double>(f) + up), a) >= 0) break;
        f = up;
    }
    for (;;) {
        const float down = std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) - 1u);
        if (cubeComparedTo(0.5 * (static_cast<double>(f) + down), a) <= 0) break;
        f = down;
    }
    return (bits >> 31) != 0 ? -f : f;
}

}  // namespace Native::fmath
