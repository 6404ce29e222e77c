#pragma once

// The light loop of many shaded hits at once: each SIMD lane holds one hit and walks the
// lights in list order with the scalar tracer's operations, so every lane's sums come out
// bit for bit as shadeLights computes them. Likewise the scene queries of many rays, and the
// mirror and refraction rays of many hits. Plain data only: the instruction-set files that
// implement it include nothing else of the tracer.

#include <cstdint>

#include "tracer/isa.h"
#include "tracer/shadow_plan.h"

namespace Native {

class Scene;

// The widest batch: arrays handed to any kernel may be padded to a multiple of this.
inline constexpr std::int32_t kShadeBatch = 16;

struct ShadeLight {
    float x, y, z;
    float intensity;
};

struct ShadeSphere {
    float x, y, z;
    float radiusSquared;  // radius * radius in float, as the sphere test computes it
};

// A specular exponent of the scene and the smallest base whose power fmath::pow does not
// round to +0 (0 when no base underflows: exponents of 0 or below).
struct PowCut {
    float exponent;
    float zeroBelow;
};

// The scene as the kernels read it.
struct ShadeScene {
    const ShadeLight* lights;
    std::int32_t lightCount;
    const ShadeSphere* spheres;
    std::int32_t sphereCount;
    const PowCut* powCuts;  // one for each exponent a hit can have
    std::int32_t powCutCount;
    const ShadowBounds* shadowBounds;  // null: the light loop leaves no sphere test out
};

// Room for a flattened scene; scenes with more lights or spheres take the scalar form.
struct ShadeSceneStorage {
    static constexpr std::int32_t kMaxLights = 2048;
    static constexpr std::int32_t kMaxSpheres = 16;
    alignas(64) ShadeLight lights[kMaxLights];
    ShadeSphere spheres[kMaxSpheres];
    PowCut powCuts[kMaxSpheres + 1];  // the spheres' exponents and the default material's
    ShadowBounds shadowBounds;
};
static_assert(ShadeSceneStorage::kMaxLights == ShadowBounds::kMaxGroups * kLightGroup);
static_assert(ShadeSceneStorage::kMaxSpheres <= 16);  // a plan's sphere bits

// Copies the scene's lights and spheres into storage and points view at them; false when
// they do not fit.
bool flattenScene(const Scene& scene, ShadeSceneStorage& storage, ShadeScene& view);

// The smallest positive float x with fmath::pow(x, exponent) != +0, for a finite exponent
// above 0; 0 for every other exponent. fmath::pow rounds correctly in its underflow range, so
// it is monotonic there, and every base in [+0, x) gives +0.
float powZeroBelow(float exponent);

// The cut of `exponent` in view (compared bit for bit); 0, which cuts nothing, when view has
// none for it.
float powZeroBelow(const ShadeScene& view, float exponent);

// Shaded hits, one array per component: point p, unit normal n, ray direction d, the
// material's specular exponent and its powZeroBelow; the kernel writes the two light sums of
// each hit.
struct ShadeHits {
    const float* px;
    const float* py;
    const float* pz;
    const float* nx;
    const float* ny;
    const float* nz;
    const float* dx;
    const float* dy;
    const float* dz;
    const float* exponent;
    const float* powZeroBelow;
    float* diffuse;
    float* specular;
};

// Shadow rays: origin o, unit direction d, and the distance of the light from the point the
// ray was moved off (not from o). blocked[i] becomes 1 when the scene query finds a surface
// and the light lies farther than it from o, else 0.
struct ShadowRays {
    const float* ox;
    const float* oy;
    const float* oz;
    const float* dx;
    const float* dy;
    const float* dz;
    const float* lightDistance;
    std::uint8_t* blocked;
};

// Rays and what the scene query finds along each, one array per component: origin o, unit
// direction d; then, where hit[i] is 1, the hit point p and unit normal n as Scene::intersect
// writes them, the sphere whose material the hit takes (its index in the scene, or -1 for
// the default material), and where the floor was hit the grey of its checker square, which
// replaces that material's diffuse colour (0 elsewhere).
struct SceneQueries {
    float* ox;
    float* oy;
    float* oz;
    float* dx;
    float* dy;
    float* dz;
    float* px;
    float* py;
    float* pz;
    float* nx;
    float* ny;
    float* nz;
    float* sphere;
    float* floorGrey;
    std::uint8_t* hit;
};

// Shaded hits that spawn rays: point p, unit normal n, the direction d of the ray that found
// them, and the refractive index of their material.
struct RaySources {
    const float* px;
    const float* py;
    const float* pz;
    const float* nx;
    const float* ny;
    const float* nz;
    const float* dx;
    const float* dy;
    const float* dz;
    const float* refractiveIndex;
};

enum class SpawnedRay : std::int32_t { mirror, refraction };

// One instruction set's kernels. count is a multiple of lanes; the arrays need no particular
// alignment.
struct ShadeKernels {
    std::int32_t lanes;
    void (*shadeHits)(const ShadeScene& scene, const ShadeHits& hits, std::int32_t count);
    void (*shadowQueries)(const ShadeScene& scene, const ShadowRays& rays, std::int32_t count);
    // out[i] = fmath::pow(x[i], y[i]), the way the light loop computes it, with zeroBelow[i]
    // as the light loop's cut for y[i] (null: no cut).
    void (*pow)(const float* x, const float* y, const float* zeroBelow, float* out,
                std::int32_t count);
    // Scene::intersect for the rays' origins and directions.
    void (*sceneQueries)(const ShadeScene& scene, const SceneQueries& rays, std::int32_t count);
    // The mirror rays (reflectedRay) or the refraction rays (refractedRay) of the hits, with
    // the scene query for each.
    void (*spawnRays)(const ShadeScene& scene, const RaySources& hits, SpawnedRay kind,
                      const SceneQueries& rays, std::int32_t count);
};

// The kernels of a vector form (its row of kIsaForms); null for Isa::scalar and for forms this
// build lacks. The caller checks isaSupported.
constexpr const ShadeKernels* shadeKernels(Isa isa) {
    const IsaForm* form = isaForm(isa);
    return form != nullptr ? form->kernels : nullptr;
}

}  // namespace Native
