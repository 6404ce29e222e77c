/*
 * Prepares a scene for the batch kernels: lights and spheres are copied into fixed arrays, and
 * each distinct specular exponent gets a precomputed cut below which its power vanishes. The cut
 * is searched for once per exponent while flattening; hits later just look it up. The view points
 * into the storage, which must therefore outlive it and stay in place.
 */
#include "tracer/shade_batch.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "scene/scene.h"
#include "tracer/float_math.h"

namespace Native {

bool flattenScene(const Scene& scene, ShadeSceneStorage& storage, ShadeScene& view) {
    if (scene.lights.size() > static_cast<std::size_t>(ShadeSceneStorage::kMaxLights) ||
        scene.spheres.size() > static_cast<std::size_t>(ShadeSceneStorage::kMaxSpheres)) {
        return false;
    }
    std::int32_t count = 0;
    for (const PointLight& light : scene.lights) {
        storage.lights[count++] = {light.position.x, light.position.y, light.position.z,
                                   light.intensity};
    }
    view.lights = storage.lights;
    view.lightCount = count;
    count = 0;
    for (const Sphere& sphere : scene.spheres) {
        storage.spheres[count++] = {sphere.center.x, sphere.center.y, sphere.center.z,
                                    sphere.radius * sphere.radius};
    }
    view.spheres = storage.spheres;
    view.sphereCount = count;

    // A hit has a sphere's exponent, or the default material's 0 on a floor that no sphere
    // lies behind.
    count = 0;
    const auto addCut = [&](float exponent) {
        for (std::int32_t i = 0; i < count; ++i) {
            // Comparing bits lets a NaN exponent match itself and keeps +0 and -0 apart.
            if (std::bit_cast<std::uint32_t>(storage.powCuts[i].exponent) ==
                std::bit_cast<std::uint32_t>(exponent)) {
                return;
            }
        }
        storage.powCuts[count++] = {exponent, powZeroBelow(exponent)};
    };
    addCut(Material().specularExponent);
    for (const Sphere& sphere : scene.spheres) {
        addCut(sphere.material.specularExponent);
    }
    view.powCuts = storage.powCuts;
    view.powCutCount = count;
    // Takes the view, so the light and sphere fields must be filled by now.
    makeShadowBounds(view, storage.shadowBounds);
    view.shadowBounds = &storage.shadowBounds;
    return true;
}

float powZeroBelow(float exponent) {
    // The negated comparison also catches a NaN exponent.
    if (!(exponent > 0.0f) || std::isinf(exponent)) {
        return 0.0f;
    }
    // Bisection on the bits of the positive floats, which run in the order of their values:
    // pow(lo) is +0 and pow(hi) is not (pow(+0, y) = +0 and pow(1, y) = 1 for y > 0).
    std::uint32_t lo = 0;
    std::uint32_t hi = std::bit_cast<std::uint32_t>(1.0f);
    // Takes at most 30 halvings, as hi starts below 2^30. For exponent 1 no positive base gives
    // +0, so hi falls to bit pattern 1, the smallest subnormal.
    while (hi - lo > 1) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (std::bit_cast<std::uint32_t>(fmath::pow(std::bit_cast<float>(mid), exponent)) == 0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return std::bit_cast<float>(hi);
}

float powZeroBelow(const ShadeScene& view, float exponent) {
    for (std::int32_t i = 0; i < view.powCutCount; ++i) {
        if (std::bit_cast<std::uint32_t>(view.powCuts[i].exponent) ==
            std::bit_cast<std::uint32_t>(exponent)) {
            return view.powCuts[i].zeroBelow;
        }
    }
    return 0.0f;
}

}  // namespace Native
