/*
 * Checks the fixed content of the scene and what its intersect call reports for single rays. The
 * rays pin down an order of work: the nearest sphere fills hit point, normal and material first,
 * then the floor at y = -4 replaces them only if it is strictly nearer, and of the material it
 * changes just the colour. The caller's material therefore matters as an input, and the outputs
 * count as a hit only when the call returns true.
 */
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "benchmark/benchmark_settings.h"
#include "tests/testkit/vec3_expect.h"

namespace Native {
namespace {

using testkit::expectVec;
using testkit::expectVecNear;

// Compares field by field, with exact equality for the scalars, so a material that was only partly
// overwritten shows which field differs.
void expectMaterial(const Material& m, const Material& expected, const char* what) {
    EXPECT_EQ(m.refractiveIndex, expected.refractiveIndex) << what;
    EXPECT_EQ(m.weights.x, expected.weights.x) << what;
    EXPECT_EQ(m.weights.y, expected.weights.y) << what;
    EXPECT_EQ(m.weights.z, expected.weights.z) << what;
    EXPECT_EQ(m.weights.w, expected.weights.w) << what;
    expectVec(m.diffuseColor, expected.diffuseColor, what);
    EXPECT_EQ(m.specularExponent, expected.specularExponent) << what;
}

const Material kRefracting(1.5f, Vec4(0, 5, 0.1f, 0.8f), Vec3(1, 1, 1), 1000);
const Material kGrey(1.0f, Vec4(0.6f, 0.3f, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 50);
const Material kDark(1.0f, Vec4(0.9f, 0.1f, 0, 0), Vec3(0.05f, 0.05f, 0.4f), 10);

// GoogleTest builds a new fixture for each test, so a test may change the scene's spheres or the
// material without affecting the others.
class SceneTest : public ::testing::Test {
   protected:
    Scene scene{BenchmarkSettings{}};
    // The sevens are no plausible result of these rays, so an output that was not written stands
    // out.
    Vec3 hitPoint{7, 7, 7};
    Vec3 normal{7, 7, 7};
    Material material;
};

TEST_F(SceneTest, FixedContent) {
    EXPECT_EQ(scene.fieldOfView, 1.2566371f);
    EXPECT_EQ(scene.maxDepth, 4);
    expectVec(scene.cameraPosition, Vec3(0, 0, 0), "camera");
    expectVec(scene.backgroundColor, Vec3(0.15f, 0.15f, 0.15f), "background");
    EXPECT_EQ(scene.lights.size(), 1152u);

    struct Expected {
        Vec3 center;
        float radius;
        const Material* material;
    };
    // The order matters: other tests name spheres by position counted from one, so sphere 4 is
    // spheres[3].
    const Expected expected[] = {
        {Vec3(-1, -0.75f, -6), 1, &kRefracting},
        {Vec3(3, -1.5f, -8), 2, &kRefracting},
        {Vec3(-3, 0, -14), 2, &kGrey},
        {Vec3(1.5f, -0.5f, -20), 2, &kDark},
    };
    ASSERT_EQ(scene.spheres.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        expectVec(scene.spheres[i].center, expected[i].center, "center");
        EXPECT_EQ(scene.spheres[i].radius, expected[i].radius);
        expectMaterial(scene.spheres[i].material, *expected[i].material, "sphere material");
    }
}

// A negative field of view and depth arrive unchanged, so code using the scene cannot count on the
// constructor to clamp them.
TEST_F(SceneTest, CopiesTheSettingsUnchecked) {
    BenchmarkSettings settings;
    settings.fieldOfView = -3.0f;
    settings.maxDepth = -1;
    const Scene other(settings);
    EXPECT_EQ(other.fieldOfView, -3.0f);
    EXPECT_EQ(other.maxDepth, -1);
}

TEST(Material, DefaultRecord) {
    expectMaterial(Material(), Material(1, Vec4(1, 0, 0, 0), Vec3(0, 0, 0), 0), "default");
}

// The ray would hit the floor of a full Scene. Each output starts with its own values, so any
// write by the base class would show.
TEST(SceneBase, FindsNothingAndWritesNothing) {
    const SceneBase base;
    Vec3 hitPoint(7, 7, 7);
    Vec3 normal(8, 8, 8);
    Material material(2, Vec4(3, 4, 5, 6), Vec3(9, 9, 9), 11);
    EXPECT_FALSE(base.intersect(Ray(Vec3(0, 0, 0), Vec3(0, -1, 0)), hitPoint, normal, material));
    expectVec(hitPoint, Vec3(7, 7, 7), "hitPoint");
    expectVec(normal, Vec3(8, 8, 8), "normal");
    expectMaterial(material, Material(2, Vec4(3, 4, 5, 6), Vec3(9, 9, 9), 11), "material");
}

// Sphere 1's centre is 1.25 from the axis, more than its radius of 1, so the ray misses it. For
// sphere 4 the squared offset is 1.5² + 0.5² = 2.5, which leaves 4 - 2.5 = 1.5 under the root and
// puts the hit at 20 - sqrt(1.5), about 18.78.
TEST_F(SceneTest, AlongMinusZPassesSphereOneAndHitsSphereFour) {
    ASSERT_TRUE(scene.intersect(Ray(Vec3(0, 0, 0), Vec3(0, 0, -1)), hitPoint, normal, material));
    expectVec(hitPoint, Vec3(0, 0, -(20.0f - std::sqrt(1.5f))), "hitPoint");
    // Hit point minus centre, divided by the radius of 2: x is (0 - 1.5) / 2 = -0.75 and y is (0 +
    // 0.5) / 2 = 0.25.
    expectVecNear(normal, Vec3(-0.75f, 0.25f, std::sqrt(1.5f) / 2.0f), 1e-6f, "normal");
    expectMaterial(material, kDark, "material");
}

TEST_F(SceneTest, TowardSphereOneCentre) {
    Vec3 direction(-1, -0.75f, -6);
    direction.normalize();
    ASSERT_TRUE(scene.intersect(Ray(Vec3(0, 0, 0), direction), hitPoint, normal, material));
    // The ray aims at the centre, so it meets the surface one radius early: sqrt(37.5625) is about
    // 6.129, less 1.
    const float distance = Vec3(-1, -0.75f, -6).length() - 1.0f;
    EXPECT_NEAR(hitPoint.length(), distance, 1e-5f);
    EXPECT_NEAR(distance, 5.129f, 1e-3f);
    expectVecNear(normal, -direction, 1e-5f, "normal points back to the origin");
    expectMaterial(material, kRefracting, "material");
}

// The ray starts at the centre of sphere 3, so the near crossing lies 2 behind it and the far one,
// 2 ahead, is taken. The normal is not flipped, so a positive dot product with the direction tells
// a caller that the ray is leaving the sphere.
TEST_F(SceneTest, FromInsideHitsWhereTheRayLeaves) {
    const Vec3 direction(0, 0, -1);
    ASSERT_TRUE(scene.intersect(Ray(Vec3(-3, 0, -14), direction), hitPoint, normal, material));
    expectVec(hitPoint, Vec3(-3, 0, -16), "hitPoint");
    expectVec(normal, Vec3(0, 0, -1), "normal points out");
    EXPECT_GT(dot(normal, direction), 0.0f);
    expectMaterial(material, kGrey, "material");
}

TEST_F(SceneTest, CheckeredFloor) {
    struct Case {
        Vec3 origin;
        float colour;
    };
    // The noted values fit a = x / 2 + 1000 and b = -z / 2, both cut toward zero, with an odd a +
    // b giving 0.2 and an even one 0.1. The 1000 keeps a positive, so columns are 2 wide even
    // around x = 0. Without such an offset, b is 0 for z between -2 and 2, which makes that row 4
    // deep.
    const Case cases[] = {
        {Vec3(0.5f, 0, -3), 0.2f},      // a = 1000, b = 1
        {Vec3(0.5f, 0, -1), 0.1f},      // b = 0
        {Vec3(0.5f, 0, 1), 0.1f},       // b = 0 too: the row around z = 0 is 4 deep
        {Vec3(-0.5f, 0, -3), 0.1f},     // a = 999
        {Vec3(0.5f, 0, 3), 0.2f},       // b = -1
        {Vec3(-9.5f, 0, 19.5f), 0.1f},  // a = 995, b = -9
    };
    for (const Case& c : cases) {
        Material m;
        Vec3 p;
        Vec3 n;
        ASSERT_TRUE(scene.intersect(Ray(c.origin, Vec3(0, -1, 0)), p, n, m));
        expectVec(p, Vec3(c.origin.x, -4, c.origin.z), "hitPoint");
        expectVec(n, Vec3(0, 1, 0), "normal");
        Material expected;
        expected.diffuseColor = Vec3(c.colour, c.colour, c.colour);
        expectMaterial(m, expected, "only the colour of the default record changes");
    }
}

// Everything but the colour comes from the caller, so a material reused from an earlier ray
// carries its old weights and exponent into a floor hit.
TEST_F(SceneTest, FloorKeepsTheCallersOtherFields) {
    material = Material(7, Vec4(1, 2, 3, 4), Vec3(5, 5, 5), 6);
    ASSERT_TRUE(
        scene.intersect(Ray(Vec3(0.5f, 0, -3), Vec3(0, -1, 0)), hitPoint, normal, material));
    expectMaterial(material, Material(7, Vec4(1, 2, 3, 4), Vec3(0.2f, 0.2f, 0.2f), 6), "material");
}

// The floor is 0.5 away and the underside of sphere 2, at y = -3.5, is 1 away. The sphere is
// recorded first, so its refractive index and weights remain after the floor replaces the hit
// point, normal and colour.
TEST_F(SceneTest, FloorInFrontOfARecordedSphereKeepsThatSpheresFields) {
    // From below the floor, up through it into sphere 2: the floor is nearer.
    ASSERT_TRUE(
        scene.intersect(Ray(Vec3(3, -4.5f, -8), Vec3(0, 1, 0)), hitPoint, normal, material));
    expectVec(hitPoint, Vec3(3, -4, -8), "hitPoint");
    expectVec(normal, Vec3(0, 1, 0), "normal faces up from either side");
    Material expected = kRefracting;
    expected.diffuseColor = Vec3(0.2f, 0.2f, 0.2f);  // a = 1001, b = 4
    expectMaterial(material, expected, "material");
}

TEST_F(SceneTest, FloorBounds) {
    struct Case {
        const char* what;
        Ray ray;
        bool hit;
    };
    // Comparisons with NaN are false, so a check written as "reject if too large" would let such a
    // ray through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The limits are all exclusive: a start on the plane has distance 0 and misses, and 996 + 4 =
    // 1000 misses while 995.5 + 4 = 999.5 hits. For the slope, 0.001f is slightly above 0.001 when
    // widened to double and so passes, but the float below it does not. Those two rays start only
    // 0.0005 above the floor, so they would meet it after about 0.5, well inside the other limits.
    const Case cases[] = {
        {"|x| = 10 is off the floor", Ray(Vec3(10, 0, -3), Vec3(0, -1, 0)), false},
        {"|x| just below 10", Ray(Vec3(9.999f, 0, -3), Vec3(0, -1, 0)), true},
        {"|z| = 20 is off the floor", Ray(Vec3(-5, 0, -20), Vec3(0, -1, 0)), false},
        {"z = -25 is off the floor", Ray(Vec3(0, 0, -25), Vec3(0, -1, 0)), false},
        {"start on the plane, down", Ray(Vec3(0.5f, -4, -3), Vec3(0, -1, 0)), false},
        {"start on the plane, up", Ray(Vec3(0.5f, -4, -3), Vec3(0, 1, 0)), false},
        {"floor behind the origin", Ray(Vec3(0.5f, -5, -3), Vec3(0, -1, 0)), false},
        {"a float y of -0.001 passes the double test",
         Ray(Vec3(0, -3.9995f, 0), Vec3(0, -0.001f, -0.9999995f)), true},
        {"the next float below 0.001 does not",
         Ray(Vec3(0, -3.9995f, 0), Vec3(0, -std::nextafter(0.001f, 0.0f), -0.9999995f)), false},
        {"distance exactly 1000", Ray(Vec3(0, 996, 0), Vec3(0, -1, 0)), false},
        {"distance below 1000", Ray(Vec3(0, 995.5f, 0), Vec3(0, -1, 0)), true},
        {"a NaN ray hits nothing", Ray(Vec3(0, 0, 0), Vec3(nan, -1, 0)), false},
    };
    for (const Case& c : cases) {
        Vec3 p;
        Vec3 n;
        Material m;
        EXPECT_EQ(scene.intersect(c.ray, p, n, m), c.hit) << c.what;
    }
}

// The front of sphere 3 is at z = -12, so the distance from z = 1000 is 1012. A false result does
// not mean the outputs kept their old values, so callers must look at the return value first.
TEST_F(SceneTest, SphereAtOrBeyondDistance1000IsNoHit) {
    // Sphere 3, through its centre, at distance 1012.
    EXPECT_FALSE(
        scene.intersect(Ray(Vec3(-3, 0, 1000), Vec3(0, 0, -1)), hitPoint, normal, material));
    // The out-parameters were written all the same.
    expectVec(hitPoint, Vec3(-3, 0, -12), "hitPoint");
    expectMaterial(material, kGrey, "material");
}

TEST_F(SceneTest, WithoutSpheresOnlyTheFloorIsHit) {
    // The start is 1.5 above the sphere's centre and inside its radius of 2, so the ray leaves at
    // y = -1.5 - 2 = -3.5, before the floor.
    const Ray down(Vec3(3, 0, -8), Vec3(0, -1, 0));  // starts inside sphere 2
    ASSERT_TRUE(scene.intersect(down, hitPoint, normal, material));
    expectVec(hitPoint, Vec3(3, -3.5f, -8), "sphere 2 first");

    // The sphere list is read again on each call, so clearing it takes effect on the next ray.
    scene.spheres.clear();
    ASSERT_TRUE(scene.intersect(down, hitPoint, normal, material));
    expectVec(hitPoint, Vec3(3, -4, -8), "then the floor");
    // This ray runs parallel to the floor, and sphere 4, which it hit before, is gone.
    EXPECT_FALSE(scene.intersect(Ray(Vec3(0, 0, 0), Vec3(0, 0, -1)), hitPoint, normal, material));
}

TEST_F(SceneTest, TiesGoToTheEarlierSphereThenToSpheresOverTheFloor) {
    // A copy of sphere 4 with another material, later in the list, loses the tie.
    scene.spheres.emplace_back(scene.spheres[3].center, 2.0f, kGrey);
    ASSERT_TRUE(scene.intersect(Ray(Vec3(0, 0, 0), Vec3(0, 0, -1)), hitPoint, normal, material));
    expectMaterial(material, kDark, "earlier sphere");

    // A sphere resting on the floor, met from below at the same distance as the floor.
    scene.spheres.emplace_back(Vec3(0.5f, -3, -3), 1.0f, kGrey);
    // Drops the dark material left by the first ray, so the check below cannot pass or fail on
    // leftovers.
    material = Material();
    ASSERT_TRUE(
        scene.intersect(Ray(Vec3(0.5f, -5, -3), Vec3(0, 1, 0)), hitPoint, normal, material));
    expectVec(hitPoint, Vec3(0.5f, -4, -3), "hitPoint");
    // Both surfaces are 1 away, at y = -4. The sphere's outward normal there points down while the
    // floor's points up, which shows which one won.
    expectVec(normal, Vec3(0, -1, 0), "the sphere's normal, not the floor's");
    expectMaterial(material, kGrey, "sphere material, colour untouched by the floor");
}

}  // namespace
}  // namespace Native
