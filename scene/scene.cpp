#include "scene/scene.h"

#include <cmath>
#include <cstddef>

#include "scene/floor.h"
#include "scene/scene_variant.h"

namespace Native {

namespace {

// Squares 2 units wide in x (edges at even x, a > 0 everywhere on the floor). Truncation
// toward zero makes b = 0 for every -2 < z < 2, so the row around z = 0 is 4 units deep.
Vec3 checkerColor(const Vec3& p) {
    const auto a = static_cast<std::int32_t>(p.x * 0.5f + 1000.0f);
    const auto b = static_cast<std::int32_t>(p.z * -0.5f);
    const float grey = ((a - b) & 1) != 0 ? kFloorGreyOdd : kFloorGreyEven;
    return {grey, grey, grey};
}

}  // namespace

Scene::Scene(const BenchmarkSettings& settings) {
    fieldOfView = settings.fieldOfView;
    maxDepth = settings.maxDepth;
    cameraPosition = Vec3(0.0f, 0.0f, 0.0f);
    backgroundColor = Vec3(0.15f, 0.15f, 0.15f);

    // The specular weight of the refracting material is five, not one half.
    const Material refracting(1.5f, Vec4(0.0f, 5.0f, 0.1f, 0.8f), Vec3(1.0f, 1.0f, 1.0f), 1000.0f);
    const Material grey(1.0f, Vec4(0.6f, 0.3f, 0.0f, 0.0f), Vec3(0.5f, 0.5f, 0.5f), 50.0f);
    const Material dark(1.0f, Vec4(0.9f, 0.1f, 0.0f, 0.0f), Vec3(0.05f, 0.05f, 0.4f), 10.0f);

    spheres.reserve(4);
    spheres.emplace_back(Vec3(-1.0f, -0.75f, -6.0f), 1.0f, refracting);
    spheres.emplace_back(Vec3(3.0f, -1.5f, -8.0f), 2.0f, refracting);
    spheres.emplace_back(Vec3(-3.0f, 0.0f, -14.0f), 2.0f, grey);
    spheres.emplace_back(Vec3(1.5f, -0.5f, -20.0f), 2.0f, dark);

    // A variant moves the camera and the spheres and samples the light with its own seed; the
    // settings' seed still shuffles the work.
    std::uint32_t lightSeed = settings.seed;
    if (settings.sceneVariant != 0) {
        const double aspect = settings.height > 0 ? static_cast<double>(settings.width) /
                                                        static_cast<double>(settings.height)
                                                  : 1.0;
        const SceneVariant variant =
            deriveSceneVariant(settings.sceneVariant, spheres, fieldOfView, aspect);
        cameraPosition = variant.cameraPosition;
        cameraTurned = true;
        for (int k = 0; k < 3; ++k) cameraTurn[k] = variant.cameraTurn[k];
        for (std::size_t i = 0; i < spheres.size(); ++i) {
            spheres[i].center = variant.sphereCenters[i];
        }
        lightSeed = variant.lightSeed;
    }

    sampleAreaLight(Vec3(0.0f, 5.0f, -5.0f), Vec3(3.0f, 0.2f, 3.0f), 4.1f, 500.0f, lightSeed);
}

Scene::~Scene() = default;

bool Scene::intersect(const Ray& ray, Vec3& hitPoint, Vec3& normal, Material& material) const {
    const Vec3& o = ray.origin;
    const Vec3& d = ray.direction;

    // Spheres in list order; the strict test keeps the earlier of two equal distances and
    // rejects a NaN distance.
    float nearest = kNoHit;
    for (const Sphere& sphere : spheres) {
        float t = 0.0f;
        if (intersectSphere(sphere.center, sphere.radius, ray, t) && t < nearest) {
            nearest = t;
            hitPoint = o + d * t;
            normal = (hitPoint - sphere.center).normalize();
            material = sphere.material;
        }
    }

    // The floor, only in front of every sphere the ray meets. The parallel test is made in
    // double precision. A floor hit writes only the colour of the caller's material, so the
    // other fields keep the nearer-recorded sphere's values or the caller's defaults.
    float floorDistance = kNoHit;
    if (std::fabs(static_cast<double>(d.y)) > kFloorMinSlope) {
        const float t = (kFloorY - o.y) / d.y;
        const Vec3 p = o + d * t;
        if (t > 0.0f && std::fabs(p.x) < kFloorHalfWidth && std::fabs(p.z) < kFloorHalfDepth &&
            t < nearest) {
            floorDistance = t;
            hitPoint = p;
            normal = Vec3(0.0f, 1.0f, 0.0f);
            material.diffuseColor = checkerColor(p);
        }
    }

    return minOf(floorDistance, nearest) < kMaxHitDistance;
}

}  // namespace Native
