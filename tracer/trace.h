#pragma once

#include <cstdint>

#include "tracer/vec3.h"

namespace Native {

class Scene;

// The colour seen along `ray` (unit direction); depth is 0 for camera rays. The scalar
// reference form: renderBand's batch form gives the same bits (tests compare the two).
Vec3 trace(const Ray& ray, const Scene& scene, std::int32_t depth);

// The steps of trace at one hit (point p, unit normal n, ray direction d), shared with the
// batch form so that both run the same operations.

// The mirror ray and the refraction ray that every hit spawns.
Ray reflectedRay(const Vec3& d, const Vec3& n, const Vec3& p);
Ray refractedRay(const Vec3& d, const Vec3& n, const Vec3& p, float refractiveIndex);

// The diffuse and specular sums over the scene's lights in list order, with one shadow
// query per light.
void shadeLights(const Scene& scene, const Vec3& p, const Vec3& n, const Vec3& d,
                 float specularExponent, float& diffuse, float& specular);

// The hit's colour: its four terms weighted by the material's weights, summed in this order.
Vec3 mixColor(const Vec4& weights, const Vec3& diffuseColor, float diffuse, float specular,
              const Vec3& reflected, const Vec3& refracted);

}  // namespace Native
