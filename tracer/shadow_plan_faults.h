#pragma once

// For the tests alone: planted faults of the shadow plans (tracer/shadow_plan.h), each of
// which must make a picture differ from the plain path's. Kept out of shadow_plan.h, which
// the instruction-set files include.

#include <atomic>

namespace Native {

// tighter shrinks every distance a bound requires by that fraction; forgetSelfShadow
// leaves out a hit's own sphere without setting its shadow; lowerLights lets the floor's
// test be left out for lights up to that far below the highest hit. Set them only while nothing
// renders.
struct ShadowPlanFaults {
    std::atomic<float> tighter{0.0f};
    std::atomic<bool> forgetSelfShadow{false};
    std::atomic<float> lowerLights{0.0f};
};
extern ShadowPlanFaults shadowPlanFaults;

}  // namespace Native
