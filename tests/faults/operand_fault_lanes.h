#pragma once

// A lane type for the batch kernels (tracer/shade_batch_kernel.h) that computes as the form's
// own lane type B and checks the operands of every float multiply, add or subtract, square
// root and compare against the armed operand fault (tests/faults/operand_fault.h). Where a
// lane matches, its result has the pattern's bit flipped (a compare: the opposite answer).
// On every thread but the fault worker's each operation costs one more load and branch, and
// its results are B's bits. Included after the form's file, whose lane type and operators it
// uses.

#include <bit>
#include <cstdint>

#include "tests/faults/operand_fault.h"

namespace Native::faults {

template <typename B>
struct OperandFaultLanes : B {
    using Base = typename B::Float;
    using Bits = typename B::Bits;
    using Mask = typename B::Mask;

    struct Float {
        Base v;
        Float() = default;
        Float(Base x) : v(x) {}
        Float(float x) : v(x) {}

        friend Float operator+(Float a, Float b) { return faulty<OperandOp::add>(a, b, a.v + b.v); }
        friend Float operator-(Float a, Float b) { return faulty<OperandOp::add>(a, b, a.v - b.v); }
        friend Float operator*(Float a, Float b) { return faulty<OperandOp::mul>(a, b, a.v * b.v); }
        friend Float operator/(Float a, Float b) { return a.v / b.v; }
        friend Mask operator<(Float a, Float b) { return faultyCompare(a, b, a.v < b.v); }
        friend Mask operator>(Float a, Float b) { return faultyCompare(a, b, a.v > b.v); }
        friend Mask operator<=(Float a, Float b) { return faultyCompare(a, b, a.v <= b.v); }
        friend Mask operator==(Float a, Float b) { return faultyCompare(a, b, a.v == b.v); }
    };

    // The lanes whose operands match the armed pattern (b: the second operand, or the first
    // again for a square root, whose pattern has no bits there).
    static Mask matching(Float a, Float b) {
        const ArmedFault& fault = armedFault;
        const Bits first = B::bitsOf(a.v);
        const Bits second = B::bitsOf(b.v);
        return ((first & Bits(fault.firstMask)) == Bits(fault.firstValue)) &
               ((second & Bits(fault.secondMask)) == Bits(fault.secondValue));
    }

    // The first matching lane's operands, for the report.
    static void report(Mask hit, Float a, Float b, bool unary) {
        float first[B::lanes];
        float second[B::lanes];
        B::store(first, a.v);
        B::store(second, b.v);
        const int lane = __builtin_ctz(static_cast<unsigned>(B::bitmask(hit)));
        reportFault(std::bit_cast<std::uint32_t>(first[lane]),
                    unary ? 0u : std::bit_cast<std::uint32_t>(second[lane]));
    }

    // The result of an operation of kind kOp on a and b in the lanes of `active`.
    template <OperandOp kOp>
    static Float faulty(Float a, Float b, Base result, Mask active = B::allLanes()) {
        if (armedFault.op != kOp) return result;
        const Mask hit = matching(a, b) & active;
        if (B::none(hit)) return result;
        if (!armedFault.reported) report(hit, a, b, kOp == OperandOp::sqrt);
        float lanes[B::lanes];
        B::store(lanes, result);
        const auto hitLanes = static_cast<unsigned>(B::bitmask(hit));
        const std::uint32_t flip = std::uint32_t{1} << armedFault.pattern.flipBit;
        for (int i = 0; i < B::lanes; ++i) {
            if ((hitLanes >> i) & 1u)
                lanes[i] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(lanes[i]) ^ flip);
        }
        return B::load(lanes);
    }

    static Mask faultyCompare(Float a, Float b, Mask result) {
        if (armedFault.op != OperandOp::cmp) return result;
        const Mask hit = matching(a, b);
        if (B::none(hit)) return result;
        if (!armedFault.reported) report(hit, a, b, false);
        return B::andNot(hit, result) | B::andNot(result, hit);
    }

    static Float load(const float* p) { return B::load(p); }
    static void store(float* p, Float x) { B::store(p, x.v); }
    static Float sqrt(Float x) { return faulty<OperandOp::sqrt>(x, x, B::sqrt(x.v)); }
    static auto truncate(Float x) { return B::truncate(x.v); }
    static Float max(Float a, Float b) { return B::max(a.v, b.v); }
    static Float abs(Float x) { return B::abs(x.v); }
    using B::select;
    static Float select(Mask m, Float a, Float b) { return B::select(m, a.v, b.v); }
    // Only where the form has a masked add: the kernel adds and selects for the others.
    static constexpr bool kMaskedAdd = requires(Mask m, Base x) { B::addWhere(m, x, x); };
    static Float addWhere(Mask m, Float a, Float b) requires kMaskedAdd {
        return faulty<OperandOp::add>(a, b, B::addWhere(m, a.v, b.v), m);
    }
    using B::bitsOf;
    static Bits bitsOf(Float x) { return B::bitsOf(x.v); }
    static Float floatFromBits(Bits b) { return B::floatFromBits(b); }
    using B::widen;
    static auto widen(Float x) { return B::widen(x.v); }
    static Float narrow(typename B::Double x) { return B::narrow(x); }
};

}  // namespace Native::faults

// The form's table of kernels, named as the product's (tracer/isa.h), computed on the
// faulty lanes. The form's own file is included first with its table renamed.
#define QUARN_OPERAND_FAULT_KERNELS(table, lanes)                                               \
    namespace Native {                                                                          \
    extern const ShadeKernels table;                                                            \
    const ShadeKernels table = shading::BatchKernel<faults::OperandFaultLanes<lanes>>::kernels; \
    }
