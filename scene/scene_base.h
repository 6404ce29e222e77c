#pragma once

#include <cstdint>
#include <vector>

#include "scene/material.h"
#include "scene/point_light.h"
#include "tracer/vec3.h"

namespace Native {

// What the camera and the shading read of a scene. By itself it contains nothing.
class SceneBase {
   public:
    SceneBase() = default;
    SceneBase(const SceneBase&) = delete;
    SceneBase& operator=(const SceneBase&) = delete;
    virtual ~SceneBase() = default;

    // Nearest surface along a unit-direction ray. The base finds nothing and writes nothing.
    virtual bool intersect(const Ray& ray, Vec3& hitPoint, Vec3& normal, Material& material) const;

    float fieldOfView = 0.0f;  // set by the derived constructor before anything reads it
    std::int32_t maxDepth = 0;
    Vec3 cameraPosition{0.0f, 0.0f, 0.0f};
    // The camera's turn, as the rows of a rotation that every camera ray's direction goes
    // through before it is normalized; only when cameraTurned. An unturned camera's rays skip
    // the step, so theirs are the bits of a camera that has no turn at all.
    bool cameraTurned = false;
    Vec3 cameraTurn[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    Vec3 backgroundColor{0.0f, 0.0f, 0.0f};
    std::vector<PointLight> lights;
};

}  // namespace Native
