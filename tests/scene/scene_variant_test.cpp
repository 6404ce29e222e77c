#include "scene/scene_variant.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

#include "benchmark/benchmark_settings.h"
#include "scene/floor.h"
#include "scene/scene.h"
#include "tests/testkit/float_bits.h"
#include "tests/testkit/vec3_expect.h"
#include "tracer/render_band.h"

namespace Native {
namespace {

using testkit::expectVec;
using testkit::same;

Scene sceneOf(std::uint64_t variant) {
    BenchmarkSettings settings;
    settings.sceneVariant = variant;
    return Scene(settings);
}

void expectSameLights(const Scene& a, const Scene& b, const char* what) {
    ASSERT_EQ(a.lights.size(), b.lights.size()) << what;
    for (std::size_t i = 0; i < a.lights.size(); ++i) {
        ASSERT_TRUE(same(a.lights[i].position, b.lights[i].position)) << what << ", light " << i;
        ASSERT_TRUE(same(a.lights[i].intensity, b.lights[i].intensity)) << what << ", light " << i;
    }
}

// Variants to check: a few chosen numbers and many from a generator whose seed is printed.
std::vector<std::uint64_t> someVariants() {
    std::vector<std::uint64_t> variants = {1, 2, 3, 0xFFFFFFFFu, 0x100000000u, UINT64_MAX};
    const auto seed = static_cast<std::uint64_t>(std::random_device{}()) << 32 |
                      static_cast<std::uint64_t>(std::random_device{}());
    std::printf("scene variants from seed %llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 generator(seed);
    for (int i = 0; i < 300; ++i) variants.push_back(generator() | 1u);
    return variants;
}

TEST(SceneVariant, ZeroIsTheDefaultSceneItself) {
    const Scene plain{BenchmarkSettings{}};
    const Scene zero = sceneOf(0);
    EXPECT_FALSE(zero.cameraTurned);
    expectVec(zero.cameraPosition, Vec3(0, 0, 0), "camera");
    ASSERT_EQ(zero.spheres.size(), plain.spheres.size());
    for (std::size_t i = 0; i < plain.spheres.size(); ++i) {
        EXPECT_TRUE(same(zero.spheres[i].center, plain.spheres[i].center)) << "sphere " << i;
    }
    expectSameLights(zero, plain, "variant 0");
    // The first light of the pinned scene (seed 1).
    expectVec(zero.lights[0].position, Vec3(-1.4409574f, 5.1985922f, -6.4283199f), "light 0");
}

// The derivation is part of what a variant number means: a run named by its number must give
// the same scene on every machine and in every later version.
TEST(SceneVariant, DerivationIsPinned) {
    const Scene one = sceneOf(1);
    EXPECT_TRUE(one.cameraTurned);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one.cameraPosition.x), 0x3DC9582Au)
        << testkit::show(one.cameraPosition.x);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one.cameraTurn[0].y), 0xBC462A49u)
        << testkit::show(one.cameraTurn[0].y);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one.spheres[3].center.z), 0xC19ED64Bu)
        << testkit::show(one.spheres[3].center.z);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one.lights[0].position.x), 0xBFB807D7u)
        << testkit::show(one.lights[0].position.x);
}

TEST(SceneVariant, SameNumberSameSceneOtherNumberOtherScene) {
    const Scene a = sceneOf(12345);
    const Scene b = sceneOf(12345);
    const Scene c = sceneOf(12346);
    expectSameLights(a, b, "variant 12345 twice");
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(a.cameraTurn[k], b.cameraTurn[k]));
    EXPECT_TRUE(same(a.cameraPosition, b.cameraPosition));
    EXPECT_FALSE(same(a.cameraPosition, c.cameraPosition));
    EXPECT_FALSE(same(a.lights[0].position, c.lights[0].position));
    EXPECT_FALSE(same(a.spheres[0].center, c.spheres[0].center));
}

// What a variant may change, and what every variant keeps of the scene's character.
TEST(SceneVariant, EveryVariantKeepsTheRules) {
    const Scene plain{BenchmarkSettings{}};
    const BenchmarkSettings settings;
    const double aspect = static_cast<double>(settings.width) / settings.height;
    int spheresMoved = 0;
    int spheresChecked = 0;
    for (const std::uint64_t variant : someVariants()) {
        const Scene scene = sceneOf(variant);
        SCOPED_TRACE("variant " + std::to_string(variant));
        // The light: another sampling of the same box, with the same count and shares.
        ASSERT_EQ(scene.lights.size(), 1152u);
        EXPECT_FALSE(same(scene.lights[0].position, plain.lights[0].position));
        EXPECT_TRUE(same(scene.lights[0].intensity, plain.lights[0].intensity));
        // Every camera ray starts elsewhere and goes another way.
        for (const auto& [c, r] : {std::pair{0, 0}, std::pair{320, 240}, std::pair{1279, 959}}) {
            const Ray ray = primaryRay(scene, c, r, 1280, 960);
            const Ray before = primaryRay(plain, c, r, 1280, 960);
            EXPECT_FALSE(same(ray.origin, before.origin)) << c << ", " << r;
            EXPECT_FALSE(same(ray.direction, before.direction)) << c << ", " << r;
        }
        // The camera: moved and turned a little; the turn is a rotation.
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(std::fabs(scene.cameraPosition[k]), kCameraMove[k]);
        }
        EXPECT_TRUE(scene.cameraTurned);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const double d =
                    static_cast<double>(scene.cameraTurn[i].x) * scene.cameraTurn[j].x +
                    static_cast<double>(scene.cameraTurn[i].y) * scene.cameraTurn[j].y +
                    static_cast<double>(scene.cameraTurn[i].z) * scene.cameraTurn[j].z;
                EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-6) << "rows " << i << " and " << j;
            }
        }
        // Under 2.5 degrees: the view axis moves by less than sin(2.5 degrees).
        EXPECT_GT(scene.cameraTurn[2].z, std::cos(2.5 * 3.14159265358979 / 180.0));
        // The spheres: moved a little, above the floor, apart, in view; materials unchanged.
        ASSERT_EQ(scene.spheres.size(), plain.spheres.size());
        for (std::size_t i = 0; i < scene.spheres.size(); ++i) {
            const Sphere& s = scene.spheres[i];
            const Sphere& p = plain.spheres[i];
            for (int k = 0; k < 3; ++k) {
                EXPECT_LE(std::fabs(static_cast<double>(s.center[k]) - p.center[k]),
                          kSphereMove[k] * 1.0001)
                    << "sphere " << i;
            }
            EXPECT_EQ(s.radius, p.radius);
            EXPECT_EQ(s.material.specularExponent, p.material.specularExponent);
            EXPECT_GE(static_cast<double>(s.center.y) - s.radius, kFloorY + kFloorClearance)
                << "sphere " << i;
            EXPECT_TRUE(sphereInView(s.center, s.radius, scene.cameraPosition, scene.cameraTurn,
                                     scene.fieldOfView, aspect))
                << "sphere " << i;
            for (std::size_t j = i + 1; j < scene.spheres.size(); ++j) {
                const Vec3 d = s.center - scene.spheres[j].center;
                EXPECT_GT(d.length(), s.radius + scene.spheres[j].radius + kSphereGap * 0.999)
                    << "spheres " << i << " and " << j;
            }
            spheresMoved += same(s.center, p.center) ? 0 : 1;
            ++spheresChecked;
        }
    }
    // Almost every move passes the rules on its first tries: a sphere left in place is rare.
    std::printf("%d of %d spheres moved\n", spheresMoved, spheresChecked);
    EXPECT_GT(spheresMoved, spheresChecked * 95 / 100);
}

// The view test itself: a sphere beside, behind or too near the camera is out of view.
TEST(SceneVariant, SphereInViewTable) {
    const Vec3 straight[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float fov = BenchmarkSettings{}.fieldOfView;  // tan(36 degrees) = 0.7265
    struct Case {
        Vec3 center;
        float radius;
        bool inView;
    };
    const Case cases[] = {
        {Vec3(0, 0, -10), 2, true},    {Vec3(0, 0, 10), 2, false},  // behind
        {Vec3(0, 0, -2.5f), 2, false},                              // nearer than 1
        {Vec3(8, 0, -10), 2, false},   {Vec3(6, 0, -10), 1, true},  // x: 0.9687 per unit
        {Vec3(0, 5, -10), 2, false},   {Vec3(0, 4, -10), 1, true},  // y: 0.7265 per unit
        {Vec3(0, -4, -10), 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sphereInView(c.center, c.radius, Vec3(0, 0, 0), straight, fov, 4.0 / 3.0),
                  c.inView)
            << c.center.x << " " << c.center.y << " " << c.center.z << " r " << c.radius;
    }
    // Turned 90 degrees about y (looking along -x), the sphere ahead along -z is beside it.
    const Vec3 turned[3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    EXPECT_FALSE(sphereInView(Vec3(0, 0, -10), 1, Vec3(0, 0, 0), turned, fov, 4.0 / 3.0));
    EXPECT_TRUE(sphereInView(Vec3(-10, 0, 0), 1, Vec3(0, 0, 0), turned, fov, 4.0 / 3.0));
}

}  // namespace
}  // namespace Native
