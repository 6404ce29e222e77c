// The batch kernels with eight lanes in AVX2 registers. This file alone is compiled with
// -mavx2 (and never with fused multiply-add); everything it defines stays inside it, so no
// AVX2 code can stand in for a function that the baseline build uses.
#include <immintrin.h>

#include <cstdint>

#include "tracer/shade_batch_kernel.h"

namespace Native {
namespace {

// A true lane is all ones and a false lane all zeros, so masks combine with plain bitwise
// operations, while blends and movemask need only the sign bit.
struct Mask {
    __m256 v;
};
struct DoubleMask {
    __m256d lo, hi;  // lanes 0-3 and 4-7
};

struct Float {
    __m256 v;
    // The lanes of a plain `Float x;` are indeterminate until it is assigned.
    Float() = default;
    Float(__m256 x) : v(x) {}
    // Implicit on purpose of use: a scalar operand in an expression is broadcast to all eight
    // lanes, and the operators below can return a raw register.
    Float(float x) : v(_mm256_set1_ps(x)) {}
};

struct Bits {
    __m256i v;
    Bits(__m256i x) : v(x) {}
    // The cast keeps the bit pattern, so 0x80000000 sets just the sign bit of each lane.
    Bits(std::uint32_t x) : v(_mm256_set1_epi32(static_cast<int>(x))) {}
};

struct Int {
    __m256i v;
    Int(__m256i x) : v(x) {}
    Int(std::int32_t x) : v(_mm256_set1_epi32(x)) {}
};

// Eight doubles need two registers: lo holds lanes 0-3 and hi lanes 4-7, the split that widen,
// narrow and lookup rely on.
struct Double {
    __m256d lo, hi;
    Double(__m256d l, __m256d h) : lo(l), hi(h) {}
    // hi copies lo, which works because lo is declared, and so initialised, first.
    Double(double x) : lo(_mm256_set1_pd(x)), hi(lo) {}
};

struct Long {
    __m256i lo, hi;
    Long(__m256i l, __m256i h) : lo(l), hi(h) {}
    Long(std::uint64_t x) : lo(_mm256_set1_epi64x(static_cast<long long>(x))), hi(lo) {}
};

Float operator+(Float a, Float b) { return _mm256_add_ps(a.v, b.v); }
Float operator-(Float a, Float b) { return _mm256_sub_ps(a.v, b.v); }
Float operator*(Float a, Float b) { return _mm256_mul_ps(a.v, b.v); }
Float operator/(Float a, Float b) { return _mm256_div_ps(a.v, b.v); }
// Ordered comparisons: false when either side is NaN, as in C++.
Mask operator<(Float a, Float b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
Mask operator>(Float a, Float b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
Mask operator<=(Float a, Float b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
Mask operator==(Float a, Float b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
Mask operator&(Mask a, Mask b) { return {_mm256_and_ps(a.v, b.v)}; }
Mask operator|(Mask a, Mask b) { return {_mm256_or_ps(a.v, b.v)}; }

Bits operator-(Bits a, Bits b) { return _mm256_sub_epi32(a.v, b.v); }
Bits operator&(Bits a, Bits b) { return _mm256_and_si256(a.v, b.v); }
// Compares bit patterns: unlike the Float form it tells +0 from -0 and finds a NaN equal to
// itself. The cast changes only the type.
Mask operator==(Bits a, Bits b) { return {_mm256_castsi256_ps(_mm256_cmpeq_epi32(a.v, b.v))}; }
Int operator-(Int a, Int b) { return _mm256_sub_epi32(a.v, b.v); }
Int operator&(Int a, Int b) { return _mm256_and_si256(a.v, b.v); }
Mask operator==(Int a, Int b) { return {_mm256_castsi256_ps(_mm256_cmpeq_epi32(a.v, b.v))}; }

Double operator+(Double a, Double b) {
    return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)};
}
Double operator-(Double a, Double b) {
    return {_mm256_sub_pd(a.lo, b.lo), _mm256_sub_pd(a.hi, b.hi)};
}
Double operator*(Double a, Double b) {
    return {_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)};
}
DoubleMask operator<(Double a, Double b) {
    return {_mm256_cmp_pd(a.lo, b.lo, _CMP_LT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_LT_OQ)};
}
DoubleMask operator>(Double a, Double b) {
    return {_mm256_cmp_pd(a.lo, b.lo, _CMP_GT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_GT_OQ)};
}

Long operator+(Long a, Long b) {
    return {_mm256_add_epi64(a.lo, b.lo), _mm256_add_epi64(a.hi, b.hi)};
}
Long operator&(Long a, Long b) {
    return {_mm256_and_si256(a.lo, b.lo), _mm256_and_si256(a.hi, b.hi)};
}

// The operations BatchKernel is instantiated with. The lane count, the 0xFF in all and the lo/hi
// pairs all encode a width of eight and must change together.
struct Avx2Lanes {
    static constexpr int lanes = 8;
    using Float = Native::Float;
    using Bits = Native::Bits;
    using Int = Native::Int;
    using Double = Native::Double;
    using Long = Native::Long;
    using Mask = Native::Mask;

    // Unaligned access, because ShadeKernels asks no alignment of its arrays. A load always reads
    // eight floats, which is why counts are whole batches.
    static Float load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Float x) { _mm256_storeu_ps(p, x.v); }

    // Correctly rounded, as IEEE 754 requires of a square root; an approximate instruction would
    // break the bit-for-bit match with the scalar tracer.
    static Float sqrt(Float x) { return _mm256_sqrt_ps(x.v); }
    // Toward zero, as a cast to an integer does (for values in the integers' range).
    static Int truncate(Float x) { return _mm256_cvttps_epi32(x.v); }
    // a > b ? a : b, lane by lane (the instruction's own rule, NaNs included).
    static Float max(Float a, Float b) { return _mm256_max_ps(a.v, b.v); }
    // -0.0f has only its sign bit set, and andnot clears that bit in x.
    static Float abs(Float x) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x.v); }

    static Mask allLanes() { return {_mm256_castsi256_ps(_mm256_set1_epi32(-1))}; }
    // True where b holds and a does not: the instruction complements its first operand, so the
    // order of the arguments matters.
    static Mask andNot(Mask a, Mask b) { return {_mm256_andnot_ps(a.v, b.v)}; }
    // Lane i becomes bit i; lanes 0 and 2 true give 5.
    static int bitmask(Mask m) { return _mm256_movemask_ps(m.v); }
    static bool any(Mask m) { return bitmask(m) != 0; }
    static bool all(Mask m) { return bitmask(m) == 0xFF; }
    static bool none(Mask m) { return bitmask(m) == 0; }

    // The blend takes its second operand where the mask is set, hence b before a. Both values are
    // already computed, so this picks results and skips no work.
    static Float select(Mask m, Float a, Float b) { return _mm256_blendv_ps(b.v, a.v, m.v); }
    static Bits select(Mask m, Bits a, Bits b) {
        return _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(b.v), _mm256_castsi256_ps(a.v), m.v));
    }
    static Int select(Mask m, Int a, Int b) {
        return _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(b.v), _mm256_castsi256_ps(a.v), m.v));
    }
    static Double select(DoubleMask m, Double a, Double b) {
        return {_mm256_blendv_pd(b.lo, a.lo, m.lo), _mm256_blendv_pd(b.hi, a.hi, m.hi)};
    }

    static Bits bitsOf(Float x) { return _mm256_castps_si256(x.v); }
    static Long bitsOf(Double x) { return {_mm256_castpd_si256(x.lo), _mm256_castpd_si256(x.hi)}; }
    static Float floatFromBits(Bits b) { return _mm256_castsi256_ps(b.v); }
    static Double doubleFromBits(Long b) {
        return {_mm256_castsi256_pd(b.lo), _mm256_castsi256_pd(b.hi)};
    }

    static Double widen(Float x) {
        return {_mm256_cvtps_pd(_mm256_castps256_ps128(x.v)),
                _mm256_cvtps_pd(_mm256_extractf128_ps(x.v, 1))};
    }
    // Sign extension turns a 32-bit -1 into a 64-bit -1. Zero extension would leave the top bit
    // clear, and the double blend would read true as false.
    static DoubleMask widen(Mask m) {
        const __m256i bits = _mm256_castps_si256(m.v);
        return {_mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(bits))),
                _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(bits, 1)))};
    }
    // Rounds each double to float under the current rounding mode. _mm256_set_m128 takes the upper
    // half first, so hi precedes lo.
    static Float narrow(Double x) {
        return _mm256_set_m128(_mm256_cvtpd_ps(x.hi), _mm256_cvtpd_ps(x.lo));
    }
    static Double toDouble(Int i) {
        return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(i.v)),
                _mm256_cvtepi32_pd(_mm256_extracti128_si256(i.v, 1))};
    }

    static Mask lessUnsigned(Bits a, Bits b) {
        // Flipping the sign bits turns the unsigned order into the signed one.
        const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80000000u));
        // AVX2 has only a signed greater-than, so a < b is asked as b > a. For a = 1 and b =
        // 0x80000000, flipping gives -2147483647 and 0, and the lane is true.
        return {_mm256_castsi256_ps(
            _mm256_cmpgt_epi32(_mm256_xor_si256(b.v, flip), _mm256_xor_si256(a.v, flip)))};
    }
    static Bits shiftRight(Bits b, int n) { return _mm256_srl_epi32(b.v, _mm_cvtsi32_si128(n)); }
    // Copies of the sign bit come in from the left: 0xFF800000 shifted by 23 gives -1, where
    // shiftRight gives 511.
    static Int shiftRightSigned(Bits b, int n) {
        return _mm256_sra_epi32(b.v, _mm_cvtsi32_si128(n));
    }
    static Long shiftLeft(Long b, int n) {
        const __m128i count = _mm_cvtsi32_si128(n);
        return {_mm256_sll_epi64(b.lo, count), _mm256_sll_epi64(b.hi, count)};
    }

    // The masked gathers with every lane on: the plain ones start from an undefined register,
    // which the compiler warns about.
    static Double lookup(const double* table, Bits i) {
        // The gather loads a lane when its mask's sign bit is set. The scale of 8 is the size of a
        // double, and nothing checks the indices, so each must lie within the table.
        const __m256d on = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        return {_mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, _mm256_castsi256_si128(i.v),
                                         on, 8),
                _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table,
                                         _mm256_extracti128_si256(i.v, 1), on, 8)};
    }
    static Long lookup(const std::uint64_t* table, Long i) {
        // The intrinsic wants long long pointers; the elements are 64 bits wide either way, so the
        // scale is again 8.
        const auto* base = reinterpret_cast<const long long*>(table);
        const __m256i on = _mm256_set1_epi64x(-1);
        return {_mm256_mask_i64gather_epi64(_mm256_setzero_si256(), base, i.lo, on, 8),
                _mm256_mask_i64gather_epi64(_mm256_setzero_si256(), base, i.hi, on, 8)};
    }
};

}  // namespace

// The one definition outside the unnamed namespace, through which other files reach these kernels.
// Avx2Lanes as template argument makes this instantiation local to the file, so the linker cannot
// merge it with another.
const ShadeKernels kAvx2ShadeKernels = shading::BatchKernel<Avx2Lanes>::kernels;

}  // namespace Native
