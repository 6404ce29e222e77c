#pragma once

#include <cstdint>
#include <vector>

#include "scene/sphere.h"
#include "tracer/vec3.h"

namespace Native {

// What a scene variant changes in the default scene. Variant 0 is the default scene itself;
// every other number gives its own light sampling seed, a camera moved and turned a little,
// and spheres moved a little, all derived from the number alone, so that every machine builds
// the same scene for it. Only + - * / and square roots go into it (no library function whose
// last bit differs between systems).
struct SceneVariant {
    std::uint32_t lightSeed = 0;
    Vec3 cameraPosition{0.0f, 0.0f, 0.0f};
    // The rows of the rotation that turns the camera: a camera ray's direction d becomes
    // (row 0 . d, row 1 . d, row 2 . d) before it is normalized.
    Vec3 cameraTurn[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    std::vector<Vec3> sphereCenters;  // one for each sphere given, in its order
};

// How far a variant moves things: a bound on each coordinate of the camera's and each
// sphere's displacement, and on the components of the turn's quaternion (1, x, y, z), whose
// angle is about twice their length (under 2.5 degrees).
inline constexpr float kCameraMove[3] = {0.2f, 0.2f, 0.3f};
inline constexpr float kCameraTurn[3] = {0.012f, 0.015f, 0.008f};
inline constexpr float kSphereMove[3] = {0.3f, 0.2f, 0.4f};
// What every variant keeps: each sphere's lowest point this far above the floor, this gap
// between any two spheres, and each sphere wholly inside the view.
inline constexpr double kFloorClearance = 0.25;
inline constexpr double kSphereGap = 0.1;

// The variant `number` of a scene with these spheres (their centres and radii), seen with
// this vertical field of view on a picture of this aspect (width / height). Each sphere takes
// the first of up to 16 moves that keeps the rules above against the moved camera and the
// other spheres where they stand; a sphere none of them fits stays where it was (rare:
// scene_variant_test counts it).
SceneVariant deriveSceneVariant(std::uint64_t number, const std::vector<Sphere>& spheres,
                                float fieldOfView, double aspect);

// Whether a sphere at `center` with `radius` lies wholly in the view of a camera at
// `position` turned by `turn` (rows as in SceneVariant), in front of it by more than 1.
bool sphereInView(const Vec3& center, float radius, const Vec3& position, const Vec3 (&turn)[3],
                  float fieldOfView, double aspect);

}  // namespace Native
