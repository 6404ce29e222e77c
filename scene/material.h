#pragma once

#include "tracer/vec3.h"

namespace Native {

// What a surface looks like. The defaults are relied on by shading: a floor hit writes only
// diffuseColor into the caller's record and keeps the rest.
class Material {
   public:
    Material() = default;
    Material(float refractiveIndex_, const Vec4& weights_, const Vec3& diffuseColor_,
             float specularExponent_)
        : refractiveIndex(refractiveIndex_),
          weights(weights_),
          diffuseColor(diffuseColor_),
          specularExponent(specularExponent_) {}
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;
    virtual ~Material() = default;

    float refractiveIndex = 1.0f;
    Vec4 weights{1.0f, 0.0f, 0.0f, 0.0f};  // diffuse, specular, reflected, refracted
    Vec3 diffuseColor{0.0f, 0.0f, 0.0f};
    float specularExponent = 0.0f;
};

}  // namespace Native
