#pragma once

// For the tests alone: planted faults of the shadow plans (tracer/shadow_plan.h), each of
// which must make a picture differ from the plain path's. Kept out of shadow_plan.h, which
// the instruction-set files include.

#include <atomic>

namespace Native {

// slack is added to every distance a bound requires (negative: too tight); forgetSelfShadow
// leaves out a hit's own sphere without setting its shadow. Set them only while nothing
// renders.
struct ShadowPlanFaults {
    std::atomic<float> slack{0.0f};
    std::atomic<bool> forgetSelfShadow{false};
};
extern ShadowPlanFaults shadowPlanFaults;

}  // namespace Native
