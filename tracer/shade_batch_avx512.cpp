// The batch kernels with sixteen lanes in 512-bit registers (AVX-512 F and DQ). Like its AVX2
// sibling this file alone is compiled with the wider instruction set (and never with fused
// multiply-add), and everything it defines stays inside it.
//
// The tests also compile this file against a portable implementation of the same
// operations (QUARN_AVX512_PORTABLE), so that its lane logic is checked on processors
// without AVX-512; that build names its table differently.
#ifndef QUARN_AVX512_PORTABLE
// GCC 12's AVX-512 intrinsics start many results from a deliberately undefined register,
// which its own -Wmaybe-uninitialized and -Wuninitialized then report from inside the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define QUARN_AVX512_TABLE kAvx512ShadeKernels
#endif

#include <cstdint>

#include "tracer/shade_batch_kernel.h"

namespace Native {
namespace {

// Lane i of a mask is bit i. Kept in a struct so that & and | stay mask operations rather
// than integer arithmetic on a promoted value.
struct Mask {
    __mmask16 v;
};
struct DoubleMask {
    __mmask8 lo, hi;  // lanes 0-7 and 8-15
};

struct Float {
    __m512 v;
    Float() = default;
    Float(__m512 x) : v(x) {}
    Float(float x) : v(_mm512_set1_ps(x)) {}
};

struct Bits {
    __m512i v;
    Bits(__m512i x) : v(x) {}
    Bits(std::uint32_t x) : v(_mm512_set1_epi32(static_cast<int>(x))) {}
};

struct Int {
    __m512i v;
    Int(__m512i x) : v(x) {}
    Int(std::int32_t x) : v(_mm512_set1_epi32(x)) {}
};

struct Double {
    __m512d lo, hi;
    Double(__m512d l, __m512d h) : lo(l), hi(h) {}
    Double(double x) : lo(_mm512_set1_pd(x)), hi(lo) {}
};

struct Long {
    __m512i lo, hi;
    Long(__m512i l, __m512i h) : lo(l), hi(h) {}
    Long(std::uint64_t x) : lo(_mm512_set1_epi64(static_cast<long long>(x))), hi(lo) {}
};

Float operator+(Float a, Float b) { return _mm512_add_ps(a.v, b.v); }
Float operator-(Float a, Float b) { return _mm512_sub_ps(a.v, b.v); }
Float operator*(Float a, Float b) { return _mm512_mul_ps(a.v, b.v); }
Float operator/(Float a, Float b) { return _mm512_div_ps(a.v, b.v); }
// Ordered comparisons: false when either side is NaN, as in C++.
Mask operator<(Float a, Float b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ)}; }
Mask operator>(Float a, Float b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OQ)}; }
Mask operator<=(Float a, Float b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OQ)}; }
Mask operator==(Float a, Float b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_EQ_OQ)}; }
Mask operator&(Mask a, Mask b) { return {static_cast<__mmask16>(a.v & b.v)}; }
Mask operator|(Mask a, Mask b) { return {static_cast<__mmask16>(a.v | b.v)}; }

Bits operator-(Bits a, Bits b) { return _mm512_sub_epi32(a.v, b.v); }
Bits operator&(Bits a, Bits b) { return _mm512_and_si512(a.v, b.v); }
Mask operator==(Bits a, Bits b) { return {_mm512_cmpeq_epi32_mask(a.v, b.v)}; }
Int operator-(Int a, Int b) { return _mm512_sub_epi32(a.v, b.v); }
Int operator&(Int a, Int b) { return _mm512_and_si512(a.v, b.v); }
Mask operator==(Int a, Int b) { return {_mm512_cmpeq_epi32_mask(a.v, b.v)}; }

Double operator+(Double a, Double b) {
    return {_mm512_add_pd(a.lo, b.lo), _mm512_add_pd(a.hi, b.hi)};
}
Double operator-(Double a, Double b) {
    return {_mm512_sub_pd(a.lo, b.lo), _mm512_sub_pd(a.hi, b.hi)};
}
Double operator*(Double a, Double b) {
    return {_mm512_mul_pd(a.lo, b.lo), _mm512_mul_pd(a.hi, b.hi)};
}
DoubleMask operator<(Double a, Double b) {
    return {_mm512_cmp_pd_mask(a.lo, b.lo, _CMP_LT_OQ), _mm512_cmp_pd_mask(a.hi, b.hi, _CMP_LT_OQ)};
}
DoubleMask operator>(Double a, Double b) {
    return {_mm512_cmp_pd_mask(a.lo, b.lo, _CMP_GT_OQ), _mm512_cmp_pd_mask(a.hi, b.hi, _CMP_GT_OQ)};
}

Long operator+(Long a, Long b) {
    return {_mm512_add_epi64(a.lo, b.lo), _mm512_add_epi64(a.hi, b.hi)};
}
Long operator&(Long a, Long b) {
    return {_mm512_and_si512(a.lo, b.lo), _mm512_and_si512(a.hi, b.hi)};
}

// The upper eight float lanes as a 256-bit value, and the two halves put together (the
// 64-bit-element forms are the AVX-512 F ones).
__m256 upperHalf(__m512 x) {
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1));
}
__m256i upperHalf(__m512i x) { return _mm512_extracti64x4_epi64(x, 1); }
__m512 join(__m256 lo, __m256 hi) {
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1));
}

struct Avx512Lanes {
    static constexpr int lanes = 16;
    // Thirty-two vector registers hold a light's lighting state while the next light's
    // shadow query runs (see BatchKernel::kQueryAhead).
    static constexpr bool queryAhead = true;
    using Float = Native::Float;
    using Bits = Native::Bits;
    using Int = Native::Int;
    using Double = Native::Double;
    using Long = Native::Long;
    using Mask = Native::Mask;

    static Float load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, Float x) { _mm512_storeu_ps(p, x.v); }

    static Float sqrt(Float x) { return _mm512_sqrt_ps(x.v); }
    // Toward zero, as a cast to an integer does (for values in the integers' range).
    static Int truncate(Float x) { return _mm512_cvttps_epi32(x.v); }
    // a > b ? a : b, lane by lane (the instruction's own rule, NaNs included).
    static Float max(Float a, Float b) { return _mm512_max_ps(a.v, b.v); }
    static Float abs(Float x) { return _mm512_abs_ps(x.v); }

    static Mask allLanes() { return {static_cast<__mmask16>(0xFFFF)}; }
    static Mask andNot(Mask a, Mask b) { return {static_cast<__mmask16>(~a.v & b.v)}; }
    static int bitmask(Mask m) { return m.v; }
    static bool any(Mask m) { return m.v != 0; }
    static bool all(Mask m) { return m.v == 0xFFFF; }
    static bool none(Mask m) { return m.v == 0; }

    // The blends take their second operand where the mask is set.
    static Float select(Mask m, Float a, Float b) { return _mm512_mask_blend_ps(m.v, b.v, a.v); }
    static Float addWhere(Mask m, Float a, Float b) {
        return _mm512_mask_add_ps(a.v, m.v, a.v, b.v);
    }
    static Bits select(Mask m, Bits a, Bits b) { return _mm512_mask_blend_epi32(m.v, b.v, a.v); }
    static Int select(Mask m, Int a, Int b) { return _mm512_mask_blend_epi32(m.v, b.v, a.v); }
    static Double select(DoubleMask m, Double a, Double b) {
        return {_mm512_mask_blend_pd(m.lo, b.lo, a.lo), _mm512_mask_blend_pd(m.hi, b.hi, a.hi)};
    }

    static Bits bitsOf(Float x) { return _mm512_castps_si512(x.v); }
    static Long bitsOf(Double x) { return {_mm512_castpd_si512(x.lo), _mm512_castpd_si512(x.hi)}; }
    static Float floatFromBits(Bits b) { return _mm512_castsi512_ps(b.v); }
    static Double doubleFromBits(Long b) {
        return {_mm512_castsi512_pd(b.lo), _mm512_castsi512_pd(b.hi)};
    }

    static Double widen(Float x) {
        return {_mm512_cvtps_pd(_mm512_castps512_ps256(x.v)), _mm512_cvtps_pd(upperHalf(x.v))};
    }
    static DoubleMask widen(Mask m) {
        return {static_cast<__mmask8>(m.v & 0xFF), static_cast<__mmask8>(m.v >> 8)};
    }
    static Float narrow(Double x) { return join(_mm512_cvtpd_ps(x.lo), _mm512_cvtpd_ps(x.hi)); }
    static Double toDouble(Int i) {
        return {_mm512_cvtepi32_pd(_mm512_castsi512_si256(i.v)),
                _mm512_cvtepi32_pd(upperHalf(i.v))};
    }

    static Mask lessUnsigned(Bits a, Bits b) { return {_mm512_cmplt_epu32_mask(a.v, b.v)}; }
    static Bits shiftRight(Bits b, int n) { return _mm512_srl_epi32(b.v, _mm_cvtsi32_si128(n)); }
    static Int shiftRightSigned(Bits b, int n) {
        return _mm512_sra_epi32(b.v, _mm_cvtsi32_si128(n));
    }
    static Long shiftLeft(Long b, int n) {
        const __m128i count = _mm_cvtsi32_si128(n);
        return {_mm512_sll_epi64(b.lo, count), _mm512_sll_epi64(b.hi, count)};
    }

    static Double lookup(const double* table, Bits i) {
        return {_mm512_i32gather_pd(_mm512_castsi512_si256(i.v), table, 8),
                _mm512_i32gather_pd(upperHalf(i.v), table, 8)};
    }
    static Long lookup(const std::uint64_t* table, Long i) {
        return {_mm512_i64gather_epi64(i.lo, table, 8), _mm512_i64gather_epi64(i.hi, table, 8)};
    }
};

}  // namespace

extern const ShadeKernels QUARN_AVX512_TABLE;
const ShadeKernels QUARN_AVX512_TABLE = shading::BatchKernel<Avx512Lanes>::kernels;

}  // namespace Native
