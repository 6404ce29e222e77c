#pragma once

#include "tracer/vec3.h"

namespace Native {

// Mirror image of direction i about the unit normal n: i - 2 (i.n) n, as i_k - d (2 n_k).
inline Vec3 reflect(const Vec3& i, const Vec3& n) {
    const float d = dot(i, n);
    return {i.x - d * (2.0f * n.x), i.y - d * (2.0f * n.y), i.z - d * (2.0f * n.z)};
}

namespace detail {

// The refraction step itself. `flipped` is set on the call made with the normal reversed:
// that call never reverses again. For finite input it would not want to (its cosine has
// the other sign), but a NaN cosine clamps to 1 in both orientations and would otherwise
// recurse without end.
inline Vec3 refract(const Vec3& i, const Vec3& n, float etaT, float etaI, bool flipped) {
    float c = dot(i, n);
    // Written so that a NaN becomes 1.
    if (!(1.0f > c)) {
        c = 1.0f;
    } else if (!(c > -1.0f)) {
        c = -1.0f;
    }
    const float cosi = -c;
    if (cosi < 0.0f && !flipped) {
        // Leaving the body from inside: reverse the normal and swap the indices.
        return refract(i, -n, etaI, etaT, true);
    }
    const float eta = etaI / etaT;
    const float k = 1.0f - (1.0f - cosi * cosi) * (eta * eta);
    if (k < 0.0f) {
        // Total internal reflection yields +x (the caller traces a ray along it).
        return {1.0f, 0.0f, 0.0f};
    }
    return i * eta + n * (eta * cosi - std::sqrt(k));
}

}  // namespace detail

// Direction into which i bends at a surface with unit normal n; etaI is the index on the
// side n points to, etaT the one on the other side.
inline Vec3 refract(const Vec3& i, const Vec3& n, float etaT, float etaI) {
    return detail::refract(i, n, etaT, etaI, false);
}

// Start of a new ray leaving surface point p (normal n) along `direction`: moved 0.001 along
// the normal, to the side the ray goes (the outside also when it grazes the surface).
inline Vec3 offsetOrigin(const Vec3& direction, const Vec3& n, const Vec3& p) {
    return dot(direction, n) < 0.0f ? p - n * kSurfaceOffset : p + n * kSurfaceOffset;
}

}  // namespace Native
