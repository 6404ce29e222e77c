/*
 * Forwards the virtual call to intersectSphere, so both give one answer.
 */
#include "scene/sphere.h"

namespace Native {

bool Sphere::intersect(const Ray& ray, float& distance) const {
    return intersectSphere(center, radius, ray, distance);
}

}  // namespace Native
