#include "tracer/shade_batch.h"

#include <cstddef>

#include "scene/scene.h"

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
    return true;
}

const ShadeKernels* shadeKernels(Isa isa) {
    switch (isa) {
        case Isa::scalar:
            return nullptr;
        case Isa::sse2:
            return &kSse2ShadeKernels;
        case Isa::avx2:
            return &kAvx2ShadeKernels;
    }
    return nullptr;
}

}  // namespace Native
