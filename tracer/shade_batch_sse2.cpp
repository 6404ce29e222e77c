// The batch kernels with four lanes in SSE2 registers, which every x86-64 processor has.
// Everything it defines stays inside this file, like its AVX2 sibling.
#include <emmintrin.h>

#include <cstdint>

#include "tracer/shade_batch_kernel.h"

namespace Native {
namespace {

// Wraps SSE2 registers in small value types so that one kernel template can be written with
// ordinary operators and still run four lanes at a time. Comparisons yield masks whose lanes are
// all ones or all zeros; masks combine with & and |, and then pick between two computed results
// through select, since lanes cannot branch separately. 32-bit lanes fill one register, while
// 64-bit lanes need a lo and hi pair. Sse2Lanes gathers the types and the remaining operations
// into the single parameter that BatchKernel takes.
struct Mask {
    __m128 v;
};
struct DoubleMask {
    __m128d lo, hi;  // lanes 0-1 and 2-3
};

struct Float {
    __m128 v;
    // Leaves the lanes uninitialized, so a default-constructed Float must be assigned before it is
    // read.
    Float() = default;
    Float(__m128 x) : v(x) {}
    Float(float x) : v(_mm_set1_ps(x)) {}
};

struct Bits {
    __m128i v;
    Bits(__m128i x) : v(x) {}
    Bits(std::uint32_t x) : v(_mm_set1_epi32(static_cast<int>(x))) {}
};

// Holds the same register type as Bits; the separate type lets overloads tell signed lanes from
// unsigned ones, as in shiftRightSigned, which takes Bits and returns Int.
struct Int {
    __m128i v;
    Int(__m128i x) : v(x) {}
    Int(std::int32_t x) : v(_mm_set1_epi32(x)) {}
};

struct Double {
    __m128d lo, hi;
    Double(__m128d l, __m128d h) : lo(l), hi(h) {}
    // hi copies lo, which works because lo is declared first and members are initialized in
    // declaration order.
    Double(double x) : lo(_mm_set1_pd(x)), hi(lo) {}
};

struct Long {
    __m128i lo, hi;
    Long(__m128i l, __m128i h) : lo(l), hi(h) {}
    Long(std::uint64_t x) : lo(_mm_set1_epi64x(static_cast<long long>(x))), hi(lo) {}
};

Float operator+(Float a, Float b) { return _mm_add_ps(a.v, b.v); }
Float operator-(Float a, Float b) { return _mm_sub_ps(a.v, b.v); }
Float operator*(Float a, Float b) { return _mm_mul_ps(a.v, b.v); }
Float operator/(Float a, Float b) { return _mm_div_ps(a.v, b.v); }
// Ordered comparisons: false when either side is NaN, as in C++.
Mask operator<(Float a, Float b) { return {_mm_cmplt_ps(a.v, b.v)}; }
Mask operator>(Float a, Float b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
Mask operator<=(Float a, Float b) { return {_mm_cmple_ps(a.v, b.v)}; }
Mask operator==(Float a, Float b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
Mask operator&(Mask a, Mask b) { return {_mm_and_ps(a.v, b.v)}; }
Mask operator|(Mask a, Mask b) { return {_mm_or_ps(a.v, b.v)}; }

Bits operator-(Bits a, Bits b) { return _mm_sub_epi32(a.v, b.v); }
Bits operator&(Bits a, Bits b) { return _mm_and_si128(a.v, b.v); }
// SSE2 compares integers in integer registers; the cast only relabels the bits, so the result can
// mix with masks from float comparisons.
Mask operator==(Bits a, Bits b) { return {_mm_castsi128_ps(_mm_cmpeq_epi32(a.v, b.v))}; }
Int operator-(Int a, Int b) { return _mm_sub_epi32(a.v, b.v); }
Int operator&(Int a, Int b) { return _mm_and_si128(a.v, b.v); }
Mask operator==(Int a, Int b) { return {_mm_castsi128_ps(_mm_cmpeq_epi32(a.v, b.v))}; }

Double operator+(Double a, Double b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
Double operator-(Double a, Double b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
Double operator*(Double a, Double b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
DoubleMask operator<(Double a, Double b) {
    return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)};
}
DoubleMask operator>(Double a, Double b) {
    return {_mm_cmpgt_pd(a.lo, b.lo), _mm_cmpgt_pd(a.hi, b.hi)};
}

Long operator+(Long a, Long b) { return {_mm_add_epi64(a.lo, b.lo), _mm_add_epi64(a.hi, b.hi)}; }
Long operator&(Long a, Long b) { return {_mm_and_si128(a.lo, b.lo), _mm_and_si128(a.hi, b.hi)}; }

// a where m, else b (SSE2 has no blend instruction).
__m128 blend(__m128 m, __m128 a, __m128 b) {
    // Works bit by bit, so m must be all ones or all zeros in each lane; a partly set lane would
    // mix bits of a and b.
    return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}
__m128d blend(__m128d m, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
}
__m128i blend(__m128 m, __m128i a, __m128i b) {
    const __m128i mi = _mm_castps_si128(m);
    return _mm_or_si128(_mm_and_si128(mi, a), _mm_andnot_si128(mi, b));
}

// Offers the same names as NeonLanes, so that BatchKernel can be instantiated with either.
struct Sse2Lanes {
    static constexpr int lanes = 4;
    using Float = Native::Float;
    using Bits = Native::Bits;
    using Int = Native::Int;
    using Double = Native::Double;
    using Long = Native::Long;
    using Mask = Native::Mask;

    // The unaligned form, so p needs no 16-byte alignment, but four floats must be readable there.
    static Float load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, Float x) { _mm_storeu_ps(p, x.v); }

    static Float sqrt(Float x) { return _mm_sqrt_ps(x.v); }
    // Toward zero, as a cast to an integer does (for values in the integers' range).
    static Int truncate(Float x) { return _mm_cvttps_epi32(x.v); }
    // a > b ? a : b, lane by lane (the instruction's own rule, NaNs included).
    static Float max(Float a, Float b) { return _mm_max_ps(a.v, b.v); }
    // -0.0f has only the sign bit set, and andnot clears that bit in x: -2.5 becomes 2.5, and -0
    // becomes +0.
    static Float abs(Float x) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), x.v); }

    static Mask allLanes() { return {_mm_castsi128_ps(_mm_set1_epi32(-1))}; }
    // (not a) and b: the instruction inverts its first operand.
    static Mask andNot(Mask a, Mask b) { return {_mm_andnot_ps(a.v, b.v)}; }
    // Collects the top bit of each lane, lane 0 in bit 0: with lanes 0 and 2 set the result is 1 +
    // 4 = 5.
    static int bitmask(Mask m) { return _mm_movemask_ps(m.v); }
    static bool any(Mask m) { return bitmask(m) != 0; }
    static bool all(Mask m) { return bitmask(m) == 0xF; }
    static bool none(Mask m) { return bitmask(m) == 0; }

    static Float select(Mask m, Float a, Float b) { return blend(m.v, a.v, b.v); }
    static Bits select(Mask m, Bits a, Bits b) { return blend(m.v, a.v, b.v); }
    static Int select(Mask m, Int a, Int b) { return blend(m.v, a.v, b.v); }
    static Double select(DoubleMask m, Double a, Double b) {
        return {blend(m.lo, a.lo, b.lo), blend(m.hi, a.hi, b.hi)};
    }

    static Bits bitsOf(Float x) { return _mm_castps_si128(x.v); }
    static Long bitsOf(Double x) { return {_mm_castpd_si128(x.lo), _mm_castpd_si128(x.hi)}; }
    static Float floatFromBits(Bits b) { return _mm_castsi128_ps(b.v); }
    static Double doubleFromBits(Long b) {
        return {_mm_castsi128_pd(b.lo), _mm_castsi128_pd(b.hi)};
    }

    static Double widen(Float x) {
        // The conversion reads only the two low floats, so movehl first brings lanes 2 and 3 down
        // for the second half.
        return {_mm_cvtps_pd(x.v), _mm_cvtps_pd(_mm_movehl_ps(x.v, x.v))};
    }
    static DoubleMask widen(Mask m) {
        const __m128i bits = _mm_castps_si128(m.v);
        // Pairing each 32-bit lane with itself doubles its width: all ones stay all ones across 64
        // bits, and zeros stay zeros.
        return {_mm_castsi128_pd(_mm_unpacklo_epi32(bits, bits)),
                _mm_castsi128_pd(_mm_unpackhi_epi32(bits, bits))};
    }
    // Each conversion leaves its two floats in the low half of a register; movelh places the
    // second pair above the first, restoring lane order.
    static Float narrow(Double x) { return _mm_movelh_ps(_mm_cvtpd_ps(x.lo), _mm_cvtpd_ps(x.hi)); }
    static Double toDouble(Int i) {
        // 0xEE selects lanes 2, 3, 2, 3, putting the upper two integers where the conversion reads
        // them. Every 32-bit integer is exact as a double.
        return {_mm_cvtepi32_pd(i.v), _mm_cvtepi32_pd(_mm_shuffle_epi32(i.v, 0xEE))};
    }

    static Mask lessUnsigned(Bits a, Bits b) {
        // Flipping the sign bits turns the unsigned order into the signed one.
        const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
        // For 1 and 0xFFFFFFFF the flipped values are 0x80000001 and 0x7FFFFFFF, a negative and a
        // positive number, so the signed comparison gives true, as the unsigned order requires.
        return {
            _mm_castsi128_ps(_mm_cmplt_epi32(_mm_xor_si128(a.v, flip), _mm_xor_si128(b.v, flip)))};
    }
    // One run-time count serves all lanes. Zeros come in from the left, and a count above 31 gives
    // 0 rather than the undefined behaviour of a C++ shift.
    static Bits shiftRight(Bits b, int n) { return _mm_srl_epi32(b.v, _mm_cvtsi32_si128(n)); }
    // Copies of the sign bit come in from the left: 0x80000000 shifted by 31 gives -1.
    static Int shiftRightSigned(Bits b, int n) { return _mm_sra_epi32(b.v, _mm_cvtsi32_si128(n)); }
    static Long shiftLeft(Long b, int n) {
        const __m128i count = _mm_cvtsi32_si128(n);
        return {_mm_sll_epi64(b.lo, count), _mm_sll_epi64(b.hi, count)};
    }

    // No gather instruction: one load per lane.
    static Double lookup(const double* table, Bits i) {
        // The aligned store below requires this 16-byte alignment. The indices are not
        // range-checked, so each lane must hold a valid one, even a lane whose result is later
        // masked out.
        alignas(16) std::uint32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), i.v);
        // _mm_set_pd takes the high element first, hence at[1] before at[0].
        return {_mm_set_pd(table[at[1]], table[at[0]]), _mm_set_pd(table[at[3]], table[at[2]])};
    }
    static Long lookup(const std::uint64_t* table, Long i) {
        alignas(16) std::uint64_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), i.lo);
        // Two 64-bit elements are 16 bytes, so at + 2 is still aligned for this store.
        _mm_store_si128(reinterpret_cast<__m128i*>(at + 2), i.hi);
        return {_mm_set_epi64x(static_cast<long long>(table[at[1]]),
                               static_cast<long long>(table[at[0]])),
                _mm_set_epi64x(static_cast<long long>(table[at[3]]),
                               static_cast<long long>(table[at[2]]))};
    }
};

}  // namespace

const ShadeKernels kSse2ShadeKernels = shading::BatchKernel<Sse2Lanes>::kernels;

}  // namespace Native
