#pragma once

#include "tracer/vec3.h"

namespace Native {

class PointLight {
   public:
    PointLight(const Vec3& position_, float intensity_)
        : position(position_), intensity(intensity_) {}
    PointLight(const PointLight&) = default;
    PointLight& operator=(const PointLight&) = default;
    virtual ~PointLight() = default;

    Vec3 position;
    float intensity;  // scales both the diffuse and the specular term
};

}  // namespace Native
