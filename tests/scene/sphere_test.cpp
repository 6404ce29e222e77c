/*
 * Checks both the hit result and the distance that intersect writes through its second argument,
 * comparing finite distances exactly, with no tolerance. One sphere also goes through the free
 * function, which must agree.
 */
#include "scene/sphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Native {
namespace {

const Sphere kUnit(Vec3(0.0f, 0.0f, 0.0f), 1.0f, Material());

TEST(Sphere, HitsAndDistancesForUnitRays) {
    struct Case {
        const char* what;
        Ray ray;
        bool hit;
        float distance;
    };
    // Loaded into distance before each call, so a miss that must not write still reads 42. The
    // last row is also a miss but expects a write: -5 + 1 = -4.
    const float keep = 42.0f;
    const Case cases[] = {
        {"from outside: near side", Ray(Vec3(0, 0, 5), Vec3(0, 0, -1)), true, 4.0f},
        {"from inside: where it leaves", Ray(Vec3(0, 0, 0.5f), Vec3(0, 0, -1)), true, 1.5f},
        {"from the surface outwards: distance 0", Ray(Vec3(0, 0, 1), Vec3(0, 0, 1)), true, 0.0f},
        {"tangent: hits at tca", Ray(Vec3(1, 0, 5), Vec3(0, 0, -1)), true, 5.0f},
        {"misses the line: distance untouched", Ray(Vec3(1.5f, 0, 5), Vec3(0, 0, -1)), false, keep},
        {"wholly behind: the negative far distance", Ray(Vec3(0, 0, 5), Vec3(0, 0, 1)), false,
         -4.0f},
    };
    for (const Case& c : cases) {
        float distance = keep;
        const Sphere& sphere = kUnit;
        EXPECT_EQ(sphere.intersect(c.ray, distance), c.hit) << c.what;
        EXPECT_EQ(distance, c.distance) << c.what;
    }
}

TEST(Sphere, NanRayIsAHitAtNanDistance) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float distance = 1.0f;
    EXPECT_TRUE(kUnit.intersect(Ray(Vec3(0, 0, 5), Vec3(nan, 0, -1)), distance));
    EXPECT_TRUE(std::isnan(distance));
}

TEST(Sphere, VirtualTestAgreesWithTheInlineOne) {
    const Sphere sphere(Vec3(1.5f, -0.5f, -20.0f), 2.0f, Material());
    const Ray ray(Vec3(0, 0, 0), Vec3(0, 0, -1));
    float viaSphere = 0.0f;
    float inline_ = 0.0f;
    ASSERT_TRUE(sphere.intersect(ray, viaSphere));
    ASSERT_TRUE(intersectSphere(sphere.center, sphere.radius, ray, inline_));
    EXPECT_EQ(viaSphere, inline_);
    // The centre lies 1.5 and 0.5 off the ray, 2.5 squared, so half the chord is sqrt(4 - 2.5) and
    // the near hit is 20 minus that.
    EXPECT_EQ(viaSphere, 20.0f - std::sqrt(1.5f));
}

}  // namespace
}  // namespace Native
