#include "tracer/optics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/testkit/vec3_expect.h"

namespace Native {
namespace {

using testkit::expectVecNear;

Vec3 unit(float x, float y, float z) {
    Vec3 v(x, y, z);
    return v.normalize();
}

const Vec3 kUp(0, 0, 1);

TEST(Optics, Reflect) {
    expectVecNear(reflect(Vec3(0, 0, -1), kUp), Vec3(0, 0, 1), 1e-6f, "head-on");
    expectVecNear(reflect(Vec3(1, -1, 0), Vec3(0, 1, 0)), Vec3(1, 1, 0), 1e-6f, "45 degrees");
    expectVecNear(reflect(Vec3(1, 0, 0), kUp), Vec3(1, 0, 0), 1e-6f, "grazing keeps the direction");
}

TEST(Optics, RefractFromOutside) {
    // Head-on into glass: straight on.
    const Vec3 straight = refract(Vec3(0, 0, -1), kUp, 1.5f, 1.0f);
    EXPECT_EQ(straight.x, 0.0f);
    EXPECT_EQ(straight.y, 0.0f);
    EXPECT_EQ(straight.z, -1.0f);

    // Snell: sin out = sin in / 1.5.
    const Vec3 bent = refract(unit(0.6f, 0, -0.8f), kUp, 1.5f, 1.0f);
    EXPECT_NEAR(bent.x, 0.4f, 1e-6f);
    EXPECT_NEAR(bent.length(), 1.0f, 1e-6f);
    EXPECT_LT(bent.z, 0.0f);

    // Grazing (I.N = 0) counts as arriving from outside.
    const Vec3 grazing = refract(Vec3(1, 0, 0), kUp, 1.5f, 1.0f);
    EXPECT_NEAR(grazing.x, 1.0f / 1.5f, 1e-6f);
    EXPECT_NEAR(grazing.z, -std::sqrt(1.0f - 1.0f / 2.25f), 1e-6f);
}

TEST(Optics, RefractFromInside) {
    // Leaving glass at 30 degrees: bent away from the normal, sin out = 1.5 sin in.
    const Vec3 out = refract(unit(0.5f, 0, std::sqrt(0.75f)), kUp, 1.5f, 1.0f);
    EXPECT_NEAR(out.x, 0.75f, 1e-6f);
    EXPECT_NEAR(out.z, std::sqrt(1.0f - 0.5625f), 1e-6f);

    // Beyond about 41.8 degrees: total internal reflection gives +x, not the mirror direction.
    const Vec3 total = refract(unit(0.7f, 0, 0.7f), kUp, 1.5f, 1.0f);
    EXPECT_EQ(total.x, 1.0f);
    EXPECT_EQ(total.y, 0.0f);
    EXPECT_EQ(total.z, 0.0f);
    const Vec3 justBelow = refract(unit(0.66f, 0, 0.75f), kUp, 1.5f, 1.0f);
    EXPECT_NE(justBelow.x, 1.0f);
}

TEST(Optics, RefractOfNanReturns) {
    // A NaN cosine clamps to 1 in both orientations; the reversed call must not reverse again.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(refract(Vec3(nan, 0, -1), kUp, 1.5f, 1.0f).x));
    EXPECT_TRUE(std::isnan(refract(Vec3(0, 0, -1), Vec3(0, 0, nan), 1.5f, 1.0f).z));
}

TEST(Optics, OffsetOriginFollowsTheNormalToTheRaysSide) {
    const Vec3 p(1, 2, 3);
    struct Case {
        const char* what;
        Vec3 direction;
        float z;
    };
    const Case cases[] = {
        {"into the surface", Vec3(0.6f, 0, -0.8f), 3.0f - 0.001f},
        {"out of the surface", Vec3(0.6f, 0, 0.8f), 3.0f + 0.001f},
        {"grazing goes outside", Vec3(1, 0, 0), 3.0f + 0.001f},
    };
    for (const Case& c : cases) {
        const Vec3 o = offsetOrigin(c.direction, kUp, p);
        EXPECT_EQ(o.x, 1.0f) << c.what;  // along the normal, never along the ray
        EXPECT_EQ(o.y, 2.0f) << c.what;
        EXPECT_EQ(o.z, c.z) << c.what;
    }
}

}  // namespace
}  // namespace Native
