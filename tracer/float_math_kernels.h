#pragma once

// The straight-line core of fmath::pow, written once for any number of lanes so that the
// scalar function and the vector forms of the shading loop run the same operations in the
// same order and so produce the same bits.
//
// pow(x, y) for x > 0 finite and y finite is 2^(y log2 x), computed in double:
//   1. log2: log2 x from a 128-entry table and a degree-6 polynomial;
//   2. exp2: 2^t from a 32-entry table and a degree-5 polynomial;
//   3. roundsSafely: the double result is within errorBound of the true power, so rounding it
//      to float gives the correctly rounded power unless a rounding boundary lies within that
//      distance (about one input in 100 000). Those inputs, and every input outside
//      fastDomain, go to the careful scalar code in float_math.cpp.
// For an integer exponent up to 1023 and a base in [0, 1], integerPower replaces steps 1 and
// 2 by repeated squaring, with a smaller error bound.
// The kernels take a lane type L (ScalarLanes below: one float; the vector forms: 4 to 16).
// L supplies the value types Float (the float lanes), Bits (their bits as unsigned 32-bit
// integers), Int (signed 32-bit), Double and Long (one double or unsigned 64-bit integer per
// float lane), Mask and DoubleMask, with the arithmetic operators and the named operations
// used below (all(m): every lane of m is set). The integer steps may use any instructions that give
// the same integers; the double steps are the same operations in the same order on every L. All
// arithmetic is plain IEEE with round-to-nearest and no fused multiply-add.

#include <bit>
#include <cstdint>

#include "tracer/float_math_tables.h"

namespace Native::fmath::kernels {

// Relative error bound of PowKernel::approx, with a margin of about five over the worst case
// of the error analysis (2^-43.3, at |y log2 x| near 130).
inline constexpr double powErrorBound = 0x1p-41;

template <typename L>
struct PowKernel {
    using Float = typename L::Float;
    using Bits = typename L::Bits;
    using Int = typename L::Int;
    using Double = typename L::Double;
    using Long = typename L::Long;
    using Mask = typename L::Mask;

    // True in the lanes that the fast path covers: x is +0 or positive and finite
    // (subnormals included), y finite. Negative bases (-0 too), infinite and NaN bases and
    // infinite or NaN exponents are special cases.
    static Mask fastDomain(Float x, Float y) {
        const Bits ix = L::bitsOf(x);
        const Bits iy = L::bitsOf(y);
        const Mask finiteBase = L::lessUnsigned(ix, Bits(0x7F800000u));
        const Mask finiteExponent = L::lessUnsigned(iy & Bits(0x7FFFFFFFu), Bits(0x7F800000u));
        return finiteBase & finiteExponent;
    }

    // Step 1: log2 x for x > 0 finite, relative error below 2^-50; -2^1000 for x = +0 (the
    // tracer's most common base), which makes Step 2 give 0 for y > 0, infinity for y < 0
    // and 1 for y = 0, as pow does.
    static Double log2(Float x) {
        Bits ix = L::bitsOf(x);
        // A subnormal x is scaled by 2^23 (exact) so that its bits look like a normal float's.
        const Mask subnormal = L::lessUnsigned(ix, Bits(0x00800000u));
        ix = L::select(subnormal, L::bitsOf(x * 0x1p23f), ix);
        const Int bias = L::select(subnormal, Int(23), Int(0));

        // x = 2^k z with z in [0.708, 1.417): the run of z's float bits selects the table
        // entry.
        const Bits tmp = ix - Bits(tables::logOffset);
        const Bits i = L::shiftRight(tmp, 16) & Bits(127u);
        const Int k = L::shiftRightSigned(tmp, 23) - bias;
        const Double z = L::widen(L::floatFromBits(ix - (tmp & Bits(0xFF800000u))));

        // z invC - 1 is exact: z has 24 significant bits, invC 29.
        const Double r = z * L::lookup(tables::logInvC, i) - 1.0;
        const double* p = tables::log2Poly;
        const Double r2 = r * r;
        const Double poly =
            r * ((p[0] + r * p[1]) + r2 * ((p[2] + r * p[3]) + r2 * (p[4] + r * p[5])));
        // k + log2 c first: it is either 0 (the run around 1.0 has c = 1) or at least 2^-8 in
        // size, so adding the small polynomial last loses nothing next to x = 1.
        const Double log2x = (L::toDouble(k) + L::lookup(tables::logCHi, i)) + poly;
        return L::select(L::widen(ix == Bits(0u)), Double(-0x1p1000), log2x);
    }

    // Step 2: 2^t, with t clamped to [-160, 130] first: powers beyond those bounds round to 0
    // or infinity in float anyway, and inside them the double result stays normal.
    static Double exp2(Double t) {
        t = L::select(t < Double(-160.0), Double(-160.0), t);
        t = L::select(t > Double(130.0), Double(130.0), t);
        // Adding 1.5 * 2^52 rounds 32 t to the integer n (ties to even) and leaves n in the
        // low bits of kn; t - n/32 is exact and at most 1/64 in size.
        constexpr double shift = 0x1.8p52;
        const Double kn = t * 32.0 + shift;
        const Long n = L::bitsOf(kn);
        const Double nd = kn - shift;
        const Double r = t - nd * 0x1p-5;
        // 2^(n/32) = 2^(n >> 5) 2^(j/32) with j = n & 31; the table entry is pre-biased so
        // one integer addition of n << 47 sets the exponent (the bits of the shift fall off
        // the top).
        const Double scale =
            L::doubleFromBits(L::lookup(tables::exp2Bits, n & Long(31u)) + L::shiftLeft(n, 47));
        const double* p = tables::exp2Poly;
        const Double r2 = r * r;
        const Double q = r * ((p[0] + r * p[1]) + r2 * ((p[2] + r * p[3]) + r2 * p[4]));
        return scale + scale * q;
    }

    // pow(x, y) in double for fastDomain lanes.
    static Double approx(Float x, Float y) { return exp2(L::widen(y) * log2(x)); }

    // What integerPower needs of the exponents alone, found once for every base that goes
    // with them: the lanes where y is an integer from 1 to 1023, that integer n (of no meaning
    // in the other lanes), and how many of n's bits the squaring runs through: up to the
    // highest one set in any lane. Adding 1.5 * 2^23 rounds y to an integer (ulp 1 there)
    // exactly; taking it away again gives y back only when y was one.
    struct IntegerExponent {
        Mask integral;
        Bits n;
        int bits;
    };
    static IntegerExponent integerExponent(Float y) {
        constexpr int kBits = 10;  // n <= 1023
        const Float shift(0x1.8p23f);
        const Mask integral =
            (((y + shift) - shift) == y) & (y > Float(0.5f)) & (y < Float(1023.5f));
        const Bits n = L::bitsOf(y + shift) & Bits((1u << kBits) - 1u);
        int bits = kBits;
        while (bits > 0 && L::all((n & Bits(1u << (bits - 1))) == Bits(0u))) {
            --bits;
        }
        return {integral, n, bits};
    }

    // The lanes where y is an integer n from 1 to 1023 and x lies in [+0, 1], which
    // integerPower covers. The unsigned comparison leaves out -0, negative bases and NaNs.
    static Mask integerDomain(Float x, const IntegerExponent& e) {
        return e.integral & L::lessUnsigned(L::bitsOf(x), Bits(0x3F800001u));
    }
    static Mask integerDomain(Float x, Float y) { return integerDomain(x, integerExponent(y)); }

    // x^n in double for integerDomain lanes, by squaring and multiplying: power runs through
    // x, x^2, x^4, ..., and result takes in the powers of n's set bits, lowest first.
    //
    // Error: x is exact in double, and every product is rounded once, with relative error at
    // most u = 2^-53 while it stays in double's normal range. Each rounding error is carried
    // into the result raised to the number of times its product enters it, and those counts
    // add up to n - 1 (a product of n factors x needs n - 1 multiplications; the first
    // multiplication into result is by 1, exact). So result = x^n (1 + e) with
    // |e| <= (1 + u)^(n - 1) - 1 < 1.0000002 * 1022 u < 2^-43 for n <= 1023, below
    // powErrorBound with a margin of four, and roundsSafely applies unchanged. Underflow:
    // every intermediate is x^k for some k <= n (times 1 + e), at least x^n since x <= 1; so
    // an intermediate can fall below double's smallest normal 2^-1022 only when x^n is below
    // it too, and then the float result is +0, which the result also rounds to (products of
    // values up to 1 with one below 2^-1022 stay below it). x <= 1 rules out overflow.
    // Lanes outside integerDomain get values of no meaning.
    static Double integerPower(Float x, const IntegerExponent& e) {
        Double power = L::widen(x);
        Double result(1.0);
        for (int bit = 0; bit < e.bits; ++bit) {
            if (bit > 0) {
                power = power * power;
            }
            const Mask clear = (e.n & Bits(1u << bit)) == Bits(0u);
            result = L::select(L::widen(clear), result, result * power);
        }
        return result;
    }
    static Double integerPower(Float x, Float y) { return integerPower(x, integerExponent(y)); }

    // Step 3: true when everything within powErrorBound of r rounds to the same float, so
    // that float(r) is the correctly rounded power. Also true for results that overflow or
    // underflow to infinity or zero on both sides.
    static Mask roundsSafely(Double r) {
        return L::narrow(r * (1.0 - powErrorBound)) == L::narrow(r * (1.0 + powErrorBound));
    }
};

// One lane: plain float, double and integer values.
struct ScalarLanes {
    using Float = float;
    using Bits = std::uint32_t;
    using Int = std::int32_t;
    using Double = double;
    using Long = std::uint64_t;
    using Mask = bool;

    static Bits bitsOf(Float x) { return std::bit_cast<Bits>(x); }
    static Long bitsOf(Double x) { return std::bit_cast<Long>(x); }
    static Float floatFromBits(Bits b) { return std::bit_cast<Float>(b); }
    static Double doubleFromBits(Long b) { return std::bit_cast<Double>(b); }
    static Double widen(Float x) { return static_cast<Double>(x); }
    static Mask widen(Mask m) { return m; }
    static Float narrow(Double x) { return static_cast<Float>(x); }
    static Double toDouble(Int i) { return static_cast<Double>(i); }
    static Mask lessUnsigned(Bits a, Bits b) { return a < b; }
    static Bits shiftRight(Bits b, int n) { return b >> n; }
    static Int shiftRightSigned(Bits b, int n) { return static_cast<Int>(b) >> n; }
    static Long shiftLeft(Long b, int n) { return b << n; }
    static Double lookup(const double* table, Bits i) { return table[i]; }
    static Long lookup(const std::uint64_t* table, Long i) { return table[i]; }
    static bool all(Mask m) { return m; }
    template <typename T>
    static T select(Mask m, T a, T b) {
        return m ? a : b;
    }
};

using ScalarPow = PowKernel<ScalarLanes>;

// The scalar names float_math.cpp uses.
inline bool powFastDomain(float x, float y) { return ScalarPow::fastDomain(x, y); }
inline double powLog2(float x) { return ScalarPow::log2(x); }
inline double powExp2(double t) { return ScalarPow::exp2(t); }
inline double powApprox(float x, float y) { return ScalarPow::approx(x, y); }
inline bool powRoundsSafely(double r) { return ScalarPow::roundsSafely(r); }
inline bool powIntegerDomain(float x, float y) { return ScalarPow::integerDomain(x, y); }
inline double powInteger(float x, float y) { return ScalarPow::integerPower(x, y); }

}  // namespace Native::fmath::kernels
