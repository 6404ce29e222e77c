#include "tracer/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Native {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(Vec3, Examples) {
    EXPECT_EQ(dot(Vec3(1, 2, 3), Vec3(4, 5, 6)), 32.0f);
    EXPECT_EQ(Vec3(3, 4, 0).length(), 5.0f);

    Vec3 unit(3, 4, 0);
    Vec3& same = unit.normalize();
    EXPECT_EQ(&same, &unit);
    EXPECT_EQ(unit.x, 0.6f);
    EXPECT_EQ(unit.y, 0.8f);
    EXPECT_EQ(unit.z, 0.0f);

    Vec3 ten(3, 4, 0);
    ten.normalize(10.0f);
    EXPECT_EQ(ten.x, 6.0f);
    EXPECT_EQ(ten.y, 8.0f);
    EXPECT_EQ(ten.z, 0.0f);

    const Vec3 v(1, 2, 3);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 3.0f);
    EXPECT_EQ(v[7], 3.0f);  // any larger index is z

    const Vec3 n = -v;
    EXPECT_EQ(n.x, -1.0f);
    EXPECT_EQ(n.z, -3.0f);
    Vec3 sum(1, 1, 1);
    sum += v;
    EXPECT_EQ(sum.y, 3.0f);
    EXPECT_EQ((v * 2.0f).z, 6.0f);
    EXPECT_EQ((2.0f * v).x, 2.0f);
    EXPECT_EQ((v - Vec3(1, 1, 1)).y, 1.0f);
}

// The order of the sums and the single factor decide the last bit; these inputs show it.
TEST(Vec3, RoundingOrderIsPartOfTheResult) {
    // dot sums z first: (-1e8 + 1e8) + 1 = 1, where x first would give (1 + 1e8) - 1e8 = 0.
    EXPECT_EQ(dot(Vec3(1, 1e8f, -1e8f), Vec3(1, 1, 1)), 1.0f);

    // length sums x first, unlike dot(v, v).
    const Vec3 v(2.33f, 3.23f, 4.12f);
    EXPECT_EQ(v.length(), 5.73028803f);
    EXPECT_NE(v.length(), std::sqrt(dot(v, v)));

    // normalize multiplies by 1 / length instead of dividing by it.
    Vec3 w(8.72f, 2.91f, 8.13f);
    w.normalize();
    EXPECT_EQ(w.x, 0.710557222f);
    EXPECT_NE(w.x, 8.72f / Vec3(8.72f, 2.91f, 8.13f).length());
}

TEST(Vec3, NormalizingZeroIsNotGuarded) {
    Vec3 zero;
    zero.normalize();
    EXPECT_FALSE(std::isfinite(zero.x));
}

TEST(Scalars, ClampMinMax) {
    EXPECT_EQ(clamp(-0.5f, 0, 1), 0.0f);
    EXPECT_EQ(clamp(2.0f, 0, 1), 1.0f);
    EXPECT_EQ(clamp(0.25f, 0, 1), 0.25f);
    EXPECT_TRUE(std::isnan(clamp(kNan, 0, 1)));

    EXPECT_EQ(minOf(1, 2), 1.0f);
    EXPECT_EQ(minOf(2, 1), 1.0f);
    EXPECT_EQ(maxOf(1, 2), 2.0f);
    EXPECT_EQ(maxOf(2, 1), 2.0f);
    // The shading relies on maxOf(0, NaN) being 0.
    EXPECT_EQ(maxOf(0, kNan), 0.0f);
    EXPECT_EQ(kNoHit, 3.4028235e38f);
}

}  // namespace
}  // namespace Native
