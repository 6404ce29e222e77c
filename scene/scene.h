#pragma once

#include <cstdint>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/scene_base.h"
#include "scene/sphere.h"

namespace Native {

// The benchmark's scene: four spheres over a checkered floor, lit by an area light broken
// into point lights, as the settings' scene variant has it (0: the fixed default scene).
// Immutable after construction, so any number of threads may read it at once. Construction
// throws std::bad_alloc when memory runs out.
class Scene : public SceneBase {
   public:
    // Reads the settings' fieldOfView, maxDepth, seed and sceneVariant (and for a variant
    // other than 0 the picture's width and height, to keep every sphere in view).
    explicit Scene(const BenchmarkSettings& settings);
    ~Scene() override;

    // Nearest of the spheres and the floor, below a distance of 1000.
    bool intersect(const Ray& ray, Vec3& hitPoint, Vec3& normal, Material& material) const override;

    // Appends one randomly displaced point light per cell of a box, sharing `intensity`.
    virtual void sampleAreaLight(const Vec3& center, const Vec3& size, float intensity,
                                 float density, std::uint32_t seed);

    std::vector<Sphere> spheres;
};

}  // namespace Native
