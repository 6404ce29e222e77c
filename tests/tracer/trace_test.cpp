#include "tracer/trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/scene.h"
#include "tests/testkit/vec3_expect.h"

namespace Native {
namespace {

using testkit::expectVec;
using testkit::expectVecNear;

// The real scene, with every query recorded in the order made.
class RecordingScene : public Scene {
   public:
    RecordingScene() : Scene(BenchmarkSettings{}) {}

    bool intersect(const Ray& ray, Vec3& hitPoint, Vec3& normal,
                   Material& material) const override {
        queries.push_back(ray);
        return Scene::intersect(ray, hitPoint, normal, material);
    }

    // One sphere of radius 1 at (0, 0, -5), no lights, nothing else but the floor.
    void useSingleSphere(const Material& material) {
        spheres.clear();
        spheres.emplace_back(Vec3(0, 0, -5), 1.0f, material);
        lights.clear();
    }

    mutable std::vector<Ray> queries;
};

const Ray kAlongMinusZ(Vec3(0, 0, 0), Vec3(0, 0, -1));
const Material kGlass(1.5f, Vec4(0, 0, 0.5f, 0.25f), Vec3(1, 1, 1), 0);

TEST(Trace, BeyondMaxDepthIsBackgroundWithoutAQuery) {
    RecordingScene scene;
    expectVec(trace(kAlongMinusZ, scene, 5), scene.backgroundColor, "depth 5 of 4");
    EXPECT_TRUE(scene.queries.empty());

    scene.maxDepth = -1;
    expectVec(trace(kAlongMinusZ, scene, 0), scene.backgroundColor, "negative maxDepth");
    EXPECT_TRUE(scene.queries.empty());
}

TEST(Trace, MissIsBackground) {
    RecordingScene scene;
    expectVec(trace(Ray(Vec3(0, 0, 0), Vec3(0, 1, 0)), scene, 0), scene.backgroundColor, "up");
    EXPECT_EQ(scene.queries.size(), 1u);
}

TEST(Trace, EveryHitQueriesBothSecondaryRaysAndEveryLight) {
    RecordingScene scene;
    scene.maxDepth = 0;
    trace(kAlongMinusZ, scene, 0);  // sphere 4
    // The ray itself and one shadow ray per light; the secondary rays stop at depth 1.
    ASSERT_EQ(scene.queries.size(), 1u + 1152u);

    // Weights of zero change the colour, not the work.
    scene.queries.clear();
    scene.maxDepth = 1;
    scene.useSingleSphere(Material(1.5f, Vec4(0, 0, 0, 0), Vec3(1, 1, 1), 10));
    scene.lights.emplace_back(Vec3(0, 3, -1), 1.0f);
    expectVec(trace(kAlongMinusZ, scene, 0), Vec3(0, 0, 0), "weights zero give black");
    // The ray; the reflection, which leaves to the sky; the refraction, which meets the back
    // of the sphere and queries the light from there; the light of the first hit.
    EXPECT_EQ(scene.queries.size(), 5u);
}

TEST(Trace, HeadOnIntoGlass) {
    RecordingScene scene;
    scene.maxDepth = 1;
    scene.useSingleSphere(kGlass);
    trace(kAlongMinusZ, scene, 0);
    ASSERT_EQ(scene.queries.size(), 3u);  // ray, reflection, refraction; no lights

    const Ray& reflection = scene.queries[1];
    expectVec(reflection.direction, Vec3(0, 0, 1), "reflection goes back");
    expectVec(reflection.origin, Vec3(0, 0, -4.0f + 0.001f), "reflection starts outside");

    const Ray& refraction = scene.queries[2];
    expectVec(refraction.direction, Vec3(0, 0, -1), "refraction goes straight on");
    expectVec(refraction.origin, Vec3(0, 0, -4.0f - 0.001f), "refraction starts inside");
}

TEST(Trace, TotalInternalReflectionTracesAlongPlusX) {
    RecordingScene scene;
    scene.maxDepth = 1;
    scene.useSingleSphere(kGlass);
    // From inside, meeting the surface at (0.8, 0, -5.6) about 53 degrees off the normal.
    trace(Ray(Vec3(0.8f, 0, -5), Vec3(0, 0, -1)), scene, 0);
    ASSERT_EQ(scene.queries.size(), 3u);
    const Ray& refraction = scene.queries[2];
    expectVec(refraction.direction, Vec3(1, 0, 0), "direction");
    // Off the surface along the normal (0.8, 0, -0.6), to the side +x lies on.
    expectVecNear(refraction.origin, Vec3(0.8f + 0.0008f, 0, -5.6f - 0.0006f), 1e-6f, "origin");
}

TEST(Trace, RecursionMixesTheReflectedAndRefractedColours) {
    RecordingScene scene;
    scene.useSingleSphere(kGlass);
    // Every hit is head-on: the reflection leaves to the background outside, or bounces
    // inside; the refraction enters, or leaves to the background. Inside hits at depths 1..4.
    const float bg = scene.backgroundColor.x;
    float inside = bg;  // depth 5: beyond maxDepth
    for (int depth = 4; depth >= 1; --depth) {
        inside = 0.5f * inside + 0.25f * bg;
    }
    const float expected = 0.5f * bg + 0.25f * inside;
    expectVecNear(trace(kAlongMinusZ, scene, 0), Vec3(expected, expected, expected), 1e-7f,
                  "colour");
}

TEST(Trace, DiffuseAndSpecularFromOneLight) {
    RecordingScene scene;
    scene.maxDepth = 0;
    scene.useSingleSphere(Material(1, Vec4(1, 1, 0, 0), Vec3(1, 0.5f, 0), 2));
    scene.lights.emplace_back(Vec3(0, 3, -1), 1.0f);
    // Hit (0, 0, -4), normal +z, light 45 degrees above: diffuse cos 45, specular cos^2 45.
    const float diffuse = std::sqrt(0.5f);
    expectVecNear(trace(kAlongMinusZ, scene, 0), Vec3(diffuse + 0.5f, 0.5f * diffuse + 0.5f, 0.5f),
                  1e-6f, "colour");

    // A blocker between the hit and the light takes it all away.
    scene.spheres.emplace_back(Vec3(0, 1.5f, -2.5f), 0.5f, Material());
    expectVec(trace(kAlongMinusZ, scene, 0), Vec3(0, 0, 0), "shadowed");
}

TEST(Trace, FloorWithALightAboveAndBelow) {
    RecordingScene scene;
    scene.maxDepth = 0;
    scene.spheres.clear();
    scene.lights.clear();
    scene.lights.emplace_back(Vec3(0.5f, 0, -3), 2.0f);
    const Ray down(Vec3(0.5f, -1, -3), Vec3(0, -1, 0));
    // The default record's weights (1, 0, 0, 0) and the checker colour 0.2: 2 * 0.2.
    expectVec(trace(down, scene, 0), Vec3(0.4f, 0.4f, 0.4f), "lit from straight above");
    ASSERT_EQ(scene.queries.size(), 2u);
    expectVec(scene.queries[1].origin, Vec3(0.5f, -4.0f + 0.001f, -3), "shadow ray outside");

    // A light below the floor adds no diffuse light; its shadow ray starts below the floor.
    scene.queries.clear();
    scene.lights[0] = PointLight(Vec3(0.5f, -10, -3), 2.0f);
    expectVec(trace(down, scene, 0), Vec3(0, 0, 0), "lit from below");
    ASSERT_EQ(scene.queries.size(), 2u);
    expectVec(scene.queries[1].origin, Vec3(0.5f, -4.0f - 0.001f, -3), "shadow ray inside");
}

TEST(Trace, WithoutLightsOnlySecondaryRaysCount) {
    RecordingScene scene;
    scene.lights.clear();
    // Grey and dark spheres and the floor reflect and refract nothing: black.
    Vec3 towardGrey(-3, 1.5f, -14);  // above sphere 1, which hides the grey one's centre
    towardGrey.normalize();
    expectVec(trace(Ray(Vec3(0, 0, 0), towardGrey), scene, 0), Vec3(0, 0, 0), "grey");
    expectVec(trace(kAlongMinusZ, scene, 0), Vec3(0, 0, 0), "dark");
    expectVec(trace(Ray(Vec3(0.5f, 0, -3), Vec3(0, -1, 0)), scene, 0), Vec3(0, 0, 0), "floor");
}

}  // namespace
}  // namespace Native
