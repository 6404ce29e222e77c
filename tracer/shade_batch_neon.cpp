// The batch kernels with four lanes in NEON (Advanced SIMD) registers, which every aarch64
// processor has. Everything it defines stays inside this file, like its x86 siblings.
//
// The compiler writes several of these intrinsics as plain C++ arithmetic, so the project's
// -ffp-contract=off is what keeps a product and a sum from fusing here.
#include <arm_neon.h>

#include <cstdint>

#include "tracer/shade_batch_kernel.h"

namespace Native {
namespace {

// A mask lane is all ones or all zeros, as the comparisons make it.
struct Mask {
    uint32x4_t v;
};
struct DoubleMask {
    uint64x2_t lo, hi;  // lanes 0-1 and 2-3
};

struct Float {
    float32x4_t v;
    Float() = default;
    Float(float32x4_t x) : v(x) {}
    Float(float x) : v(vdupq_n_f32(x)) {}
};

struct Bits {
    uint32x4_t v;
    Bits(uint32x4_t x) : v(x) {}
    Bits(std::uint32_t x) : v(vdupq_n_u32(x)) {}
};

struct Int {
    int32x4_t v;
    Int(int32x4_t x) : v(x) {}
    Int(std::int32_t x) : v(vdupq_n_s32(x)) {}
};

struct Double {
    float64x2_t lo, hi;
    Double(float64x2_t l, float64x2_t h) : lo(l), hi(h) {}
    Double(double x) : lo(vdupq_n_f64(x)), hi(lo) {}
};

struct Long {
    uint64x2_t lo, hi;
    Long(uint64x2_t l, uint64x2_t h) : lo(l), hi(h) {}
    Long(std::uint64_t x) : lo(vdupq_n_u64(x)), hi(lo) {}
};

Float operator+(Float a, Float b) { return vaddq_f32(a.v, b.v); }
Float operator-(Float a, Float b) { return vsubq_f32(a.v, b.v); }
Float operator*(Float a, Float b) { return vmulq_f32(a.v, b.v); }
Float operator/(Float a, Float b) { return vdivq_f32(a.v, b.v); }
// Ordered comparisons: false when either side is NaN, as in C++.
Mask operator<(Float a, Float b) { return {vcltq_f32(a.v, b.v)}; }
Mask operator>(Float a, Float b) { return {vcgtq_f32(a.v, b.v)}; }
Mask operator<=(Float a, Float b) { return {vcleq_f32(a.v, b.v)}; }
Mask operator==(Float a, Float b) { return {vceqq_f32(a.v, b.v)}; }
Mask operator&(Mask a, Mask b) { return {vandq_u32(a.v, b.v)}; }
Mask operator|(Mask a, Mask b) { return {vorrq_u32(a.v, b.v)}; }

Bits operator-(Bits a, Bits b) { return vsubq_u32(a.v, b.v); }
Bits operator&(Bits a, Bits b) { return vandq_u32(a.v, b.v); }
Mask operator==(Bits a, Bits b) { return {vceqq_u32(a.v, b.v)}; }
Int operator-(Int a, Int b) { return vsubq_s32(a.v, b.v); }
Int operator&(Int a, Int b) { return vandq_s32(a.v, b.v); }
Mask operator==(Int a, Int b) { return {vceqq_s32(a.v, b.v)}; }

Double operator+(Double a, Double b) { return {vaddq_f64(a.lo, b.lo), vaddq_f64(a.hi, b.hi)}; }
Double operator-(Double a, Double b) { return {vsubq_f64(a.lo, b.lo), vsubq_f64(a.hi, b.hi)}; }
Double operator*(Double a, Double b) { return {vmulq_f64(a.lo, b.lo), vmulq_f64(a.hi, b.hi)}; }
DoubleMask operator<(Double a, Double b) { return {vcltq_f64(a.lo, b.lo), vcltq_f64(a.hi, b.hi)}; }
DoubleMask operator>(Double a, Double b) { return {vcgtq_f64(a.lo, b.lo), vcgtq_f64(a.hi, b.hi)}; }

Long operator+(Long a, Long b) { return {vaddq_u64(a.lo, b.lo), vaddq_u64(a.hi, b.hi)}; }
Long operator&(Long a, Long b) { return {vandq_u64(a.lo, b.lo), vandq_u64(a.hi, b.hi)}; }

// Two 32-bit mask lanes widened to two 64-bit ones: sign extension keeps all ones all ones.
uint64x2_t widenMask(int32x2_t half) { return vreinterpretq_u64_s64(vmovl_s32(half)); }

struct NeonLanes {
    static constexpr int lanes = 4;
    using Float = Native::Float;
    using Bits = Native::Bits;
    using Int = Native::Int;
    using Double = Native::Double;
    using Long = Native::Long;
    using Mask = Native::Mask;

    static Float load(const float* p) { return vld1q_f32(p); }
    static void store(float* p, Float x) { vst1q_f32(p, x.v); }

    static Float sqrt(Float x) { return vsqrtq_f32(x.v); }
    // Toward zero, as a cast to an integer does (for values in the integers' range).
    static Int truncate(Float x) { return vcvtq_s32_f32(x.v); }
    // a > b ? a : b, lane by lane, NaNs included (b when either is NaN). Neither maximum
    // instruction does that: one returns the NaN, the other the number.
    static Float max(Float a, Float b) { return vbslq_f32(vcgtq_f32(a.v, b.v), a.v, b.v); }
    static Float abs(Float x) { return vabsq_f32(x.v); }

    static Mask allLanes() { return {vdupq_n_u32(0xFFFFFFFFu)}; }
    // (not a) and b: the bit-clear instruction takes the operand it keeps first.
    static Mask andNot(Mask a, Mask b) { return {vbicq_u32(b.v, a.v)}; }
    // No movemask instruction: each lane keeps its own bit, and the bits are summed.
    static int bitmask(Mask m) {
        const std::uint32_t weights[4] = {1u, 2u, 4u, 8u};
        return static_cast<int>(vaddvq_u32(vandq_u32(m.v, vld1q_u32(weights))));
    }
    static bool any(Mask m) { return vmaxvq_u32(m.v) != 0; }
    static bool all(Mask m) { return vminvq_u32(m.v) != 0; }
    static bool none(Mask m) { return vmaxvq_u32(m.v) == 0; }

    static Float select(Mask m, Float a, Float b) { return vbslq_f32(m.v, a.v, b.v); }
    static Bits select(Mask m, Bits a, Bits b) { return vbslq_u32(m.v, a.v, b.v); }
    static Int select(Mask m, Int a, Int b) { return vbslq_s32(m.v, a.v, b.v); }
    static Double select(DoubleMask m, Double a, Double b) {
        return {vbslq_f64(m.lo, a.lo, b.lo), vbslq_f64(m.hi, a.hi, b.hi)};
    }

    static Bits bitsOf(Float x) { return vreinterpretq_u32_f32(x.v); }
    static Long bitsOf(Double x) {
        return {vreinterpretq_u64_f64(x.lo), vreinterpretq_u64_f64(x.hi)};
    }
    static Float floatFromBits(Bits b) { return vreinterpretq_f32_u32(b.v); }
    static Double doubleFromBits(Long b) {
        return {vreinterpretq_f64_u64(b.lo), vreinterpretq_f64_u64(b.hi)};
    }

    static Double widen(Float x) {
        return {vcvt_f64_f32(vget_low_f32(x.v)), vcvt_high_f64_f32(x.v)};
    }
    static DoubleMask widen(Mask m) {
        const int32x4_t lanes = vreinterpretq_s32_u32(m.v);
        return {widenMask(vget_low_s32(lanes)), widenMask(vget_high_s32(lanes))};
    }
    static Float narrow(Double x) { return vcvt_high_f32_f64(vcvt_f32_f64(x.lo), x.hi); }
    static Double toDouble(Int i) {
        return {vcvtq_f64_s64(vmovl_s32(vget_low_s32(i.v))), vcvtq_f64_s64(vmovl_high_s32(i.v))};
    }

    static Mask lessUnsigned(Bits a, Bits b) { return {vcltq_u32(a.v, b.v)}; }
    // Shifts by a count known only at run time: a shift left by a negative count.
    static Bits shiftRight(Bits b, int n) { return vshlq_u32(b.v, vdupq_n_s32(-n)); }
    static Int shiftRightSigned(Bits b, int n) {
        return vshlq_s32(vreinterpretq_s32_u32(b.v), vdupq_n_s32(-n));
    }
    static Long shiftLeft(Long b, int n) {
        const int64x2_t count = vdupq_n_s64(n);
        return {vshlq_u64(b.lo, count), vshlq_u64(b.hi, count)};
    }

    // No gather instruction: one load per lane.
    static Double lookup(const double* table, Bits i) {
        const double at[4] = {table[vgetq_lane_u32(i.v, 0)], table[vgetq_lane_u32(i.v, 1)],
                              table[vgetq_lane_u32(i.v, 2)], table[vgetq_lane_u32(i.v, 3)]};
        return {vld1q_f64(at), vld1q_f64(at + 2)};
    }
    static Long lookup(const std::uint64_t* table, Long i) {
        const std::uint64_t at[4] = {table[vgetq_lane_u64(i.lo, 0)], table[vgetq_lane_u64(i.lo, 1)],
                                     table[vgetq_lane_u64(i.hi, 0)],
                                     table[vgetq_lane_u64(i.hi, 1)]};
        return {vld1q_u64(at), vld1q_u64(at + 2)};
    }
};

}  // namespace

const ShadeKernels kNeonShadeKernels = shading::BatchKernel<NeonLanes>::kernels;

}  // namespace Native
