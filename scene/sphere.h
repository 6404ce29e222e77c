#pragma once

#include <cmath>

#include "scene/material.h"
#include "tracer/vec3.h"

namespace Native {

// The ray-sphere test for a unit direction, kept inline so that the scene's scan over its
// spheres makes no call per sphere. On a hit `distance` is the near intersection for a ray
// from outside, the far one for a ray from inside. On a miss of the line `distance` is left
// as it was; for a sphere wholly behind the origin it holds the (negative) far distance.
// No tolerance: a distance of exactly 0 is a hit, and a tangent ray hits at tca.
inline bool intersectSphere(const Vec3& center, float radius, const Ray& ray, float& distance) {
    const Vec3 l = center - ray.origin;
    const float tca = dot(ray.direction, l);
    const float d2 = dot(l, l) - tca * tca;
    const float r2 = radius * radius;
    if (d2 > r2) {
        return false;
    }
    const float thc = std::sqrt(r2 - d2);
    distance = tca - thc;
    if (distance < 0.0f) {
        distance = tca + thc;
        if (distance < 0.0f) {
            return false;
        }
    }
    // A NaN anywhere falls through both tests and comes back as a hit at a NaN distance;
    // the scene's strict comparison with the nearest distance rejects it.
    return true;
}

class Sphere {
   public:
    Sphere(const Vec3& center_, float radius_, const Material& material_)
        : center(center_), radius(radius_), material(material_) {}
    Sphere(const Sphere&) = default;
    Sphere& operator=(const Sphere&) = default;
    virtual ~Sphere() = default;

    // The ray-sphere test for a unit direction. True with the near distance for a ray from
    // outside, the far one for a ray from inside; `distance` is untouched on a miss.
    virtual bool intersect(const Ray& ray, float& distance) const;

    Vec3 center;
    float radius;
    Material material;
};

}  // namespace Native
