#pragma once

// Which sphere tests of the light loop cannot change a shadow decision, found for each batch
// of hits from the scene's data: the hit points, the sphere centres and radii and the light
// positions. The batch kernels then leave those tests out. shadow_plan.cpp argues why every
// decision stays the same bit for bit.

#include <cstdint>

namespace Native {

struct ShadeScene;
struct ShadeHits;

// Lights are planned for in groups of this many, in list order.
inline constexpr std::int32_t kLightGroup = 8;

// What the plans read of a scene beside its lights and spheres, made once by flattenScene.
struct ShadowBounds {
    static constexpr std::int32_t kMaxGroups = 2048 / kLightGroup;
    // A ball around each group's lights: every light of group g lies within radius[g] of
    // (x[g], y[g], z[g]) (the radius rounded up).
    float x[kMaxGroups], y[kMaxGroups], z[kMaxGroups], radius[kMaxGroups];
    std::int32_t groupCount;
    // The lowest light of each group.
    float lowest[kMaxGroups];
    // The same ball for all lights at once.
    float allX, allY, allZ, allRadius;
    // Above every |x| + |y| + |z| of a light, and of a sphere centre plus its radius; 0 when
    // the scene is not planned for (a value out of range): then nothing is left out.
    float scale;
    // Bit s: sphere s may take its own hits' shadows from their side of its surface (see
    // planShadows): its radius is in range and every light lies well outside it.
    std::uint32_t selfShadowing;
};

// Fills bounds for the scene's lights and spheres (view.lights, view.spheres).
void makeShadowBounds(const ShadeScene& view, ShadowBounds& bounds);

// Bit kFloorSkip of a plan's skip: no light of the group needs the floor tested.
inline constexpr std::uint32_t kFloorSkip = 1u << 16;

// One batch's plan. skip[g] bit s: no light of group g needs sphere s tested for any hit of
// the batch; bit kFloorSkip: nor the floor. own[i] is 1 where hit i lies on a self-shadowing
// sphere: the test of that sphere is left out for it too, and its shadow is set where the light
// lies below its surface (l . n < 0), which is what the test would have found.
struct ShadowPlan {
    alignas(64) float own[16];
    std::uint32_t skip[ShadowBounds::kMaxGroups];
};

// The plan for hits first .. first + lanes - 1 (lanes at most 16).
void planShadows(const ShadeScene& scene, const ShadeHits& hits, std::int32_t first,
                 std::int32_t lanes, ShadowPlan& plan);

}  // namespace Native
