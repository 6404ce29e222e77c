/*
 * Checks how a scene turns a box-shaped light into a list of point lights: the box is cut into a
 * grid and each cell yields one jittered light. Lights are ordered by x slab, then y row, then z,
 * and they split the total intensity evenly. Some tests read the list the Scene constructor
 * builds; others empty it and call sampleAreaLight with their own density, size or seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/scene.h"
#include "tests/testkit/vec3_expect.h"

namespace Native {
namespace {

using testkit::expectVec;

// The box the scene's constructor samples.
const Vec3 kCenter(0.0f, 5.0f, -5.0f);
// Around kCenter this spans x from -1.5 to 1.5, y from 4.9 to 5.1 and z from -6.5 to -3.5.
const Vec3 kSize(3.0f, 0.2f, 3.0f);

// A scene whose light list starts empty, for calling sampleAreaLight directly.
class EmptyLightScene : public Scene {
   public:
    // The base constructor has already sampled its own area light, so the list must be cleared
    // before sizes can be counted from zero.
    EmptyLightScene() : Scene(BenchmarkSettings{}) { lights.clear(); }
};

// The C++ standard fixes this engine's output for a given seed, so the values hold with any
// conforming library.
TEST(AreaLight, GeneratorIsTheStandardMersenneTwister) {
    std::mt19937 generator(1);
    EXPECT_EQ(generator(), 1791095845u);
    EXPECT_EQ(generator(), 4282876139u);
    EXPECT_EQ(generator(), 3093770124u);
}

TEST(AreaLight, DefaultSceneGetsTheKnownLightsForSeedOne) {
    const Scene scene{BenchmarkSettings{}};
    const std::vector<PointLight>& lights = scene.lights;
    ASSERT_EQ(lights.size(), 1152u);

    const float share = 4.1f / 1152.0f;
    for (const PointLight& light : lights) {
        ASSERT_EQ(light.intensity, share);
    }

    // The indices sit on the grid's borders: light 2 changes only z, light 25 starts a new row
    // with a new y, and light 49 starts a new slab with a new x.
    expectVec(lights[0].position, Vec3(-1.4409574f, 5.1985922f, -6.4283199f), "light 1");
    expectVec(lights[1].position, Vec3(-1.4409574f, 5.1985922f, -6.2944770f), "light 2");
    expectVec(lights[24].position, Vec3(-1.4409574f, 5.2390590f, -6.4487677f), "light 25");
    expectVec(lights[48].position, Vec3(-1.2987856f, 4.7425218f, -6.4237666f), "light 49");
    expectVec(lights[1151].position, Vec3(1.4325106f, 5.2603488f, -3.5791366f), "light 1152");
}

TEST(AreaLight, SlabsShareXAndRowsShareY) {
    const Scene scene{BenchmarkSettings{}};
    const std::vector<PointLight>& lights = scene.lights;
    ASSERT_EQ(lights.size(), 1152u);
    for (std::size_t index = 0; index < lights.size(); ++index) {
        // A slab is 2 rows of 24 lights. Index 130 is in slab 2 and row 5, so its x is compared
        // with light 96 and its y with light 120.
        const std::size_t slab = index / 48;
        const std::size_t row = index / 24;
        EXPECT_EQ(lights[index].position.x, lights[slab * 48].position.x) << index;
        EXPECT_EQ(lights[index].position.y, lights[row * 24].position.y) << index;
    }
    // Without these two checks, a list whose lights all had the same x and y would pass the loop
    // above.
    EXPECT_NE(lights[0].position.y, lights[24].position.y);
    EXPECT_NE(lights[0].position.x, lights[48].position.x);

    // x and z within 1/48 of their cell centres; y within 0.25 of its row centre.
    for (std::size_t index = 0; index < lights.size(); ++index) {
        const Vec3& p = lights[index].position;
        // Cells are 3 / 24 = 0.125 wide, so the first centre is -1.5 + 0.0625 = -1.4375.
        const float cx = -1.5f + 0.125f * (static_cast<float>(index / 48) + 0.5f);
        const float cy = index / 24 % 2 == 0 ? 4.95f : 5.05f;
        const float cz = -6.5f + 0.125f * (static_cast<float>(index % 24) + 0.5f);
        EXPECT_LE(std::fabs(p.x - cx), 1.0f / 48.0f + 1e-6f) << index;
        // The jitter limit is 0.5 divided by the cell count of the axis, whatever the box size:
        // 0.5 / 24 = 1/48 and 0.5 / 2 = 0.25. In y that exceeds the box, so light 1 lies at
        // 5.1986, above the top at 5.1.
        EXPECT_LE(std::fabs(p.y - cy), 0.25f + 1e-6f) << index;
        EXPECT_LE(std::fabs(p.z - cz), 1.0f / 48.0f + 1e-6f) << index;
    }
}

// The second call starts again from the seed, so lights 1152 to 2303 repeat the first half instead
// of continuing its random sequence.
TEST(AreaLight, SameInputsGiveTheSameListAndAppendAgain) {
    EmptyLightScene scene;
    scene.sampleAreaLight(kCenter, kSize, 4.1f, 500.0f, 1);
    scene.sampleAreaLight(kCenter, kSize, 4.1f, 500.0f, 1);
    ASSERT_EQ(scene.lights.size(), 2304u);

    const Scene reference{BenchmarkSettings{}};
    for (std::size_t index = 0; index < 2304; ++index) {
        const PointLight& expected = reference.lights[index % 1152];
        expectVec(scene.lights[index].position, expected.position, "position");
        ASSERT_EQ(scene.lights[index].intensity, expected.intensity);
    }
}

TEST(AreaLight, AnotherSeedMovesTheLightsOnly) {
    BenchmarkSettings settings;
    settings.seed = 2;
    const Scene other(settings);
    const Scene reference{BenchmarkSettings{}};
    ASSERT_EQ(other.lights.size(), 1152u);
    std::size_t moved = 0;
    for (std::size_t index = 0; index < 1152; ++index) {
        EXPECT_EQ(other.lights[index].intensity, reference.lights[index].intensity);
        if (other.lights[index].position.z != reference.lights[index].position.z) {
            ++moved;
        }
    }
    // Leaves room for a few z values that happen to be equal under both seeds.
    EXPECT_GT(moved, 1100u);
}

TEST(AreaLight, CellCountsFollowTheCubeRootOfTheDensity) {
    struct Case {
        float density;
        std::size_t nx, ny, nz;
    };
    // The counts match side length times the cube root of the density, rounded up. For 500 the
    // root is about 7.94, so 3 gives 23.8 and 24 cells, while 0.2 gives 1.59 and 2 cells.
    const Case cases[] = {
        {1.0f, 3, 1, 3},      {8.0f, 6, 1, 6},     {27.0f, 9, 1, 9},
        {1000.0f, 30, 2, 30}, {500.0f, 24, 2, 24},
    };
    for (const Case& c : cases) {
        EmptyLightScene scene;
        scene.sampleAreaLight(kCenter, kSize, 4.1f, c.density, 7);
        const std::size_t count = c.nx * c.ny * c.nz;
        ASSERT_EQ(scene.lights.size(), count) << "density " << c.density;
        EXPECT_EQ(scene.lights[0].intensity, 4.1f / static_cast<float>(count));
        // Slabs of ny * nz lights share x: the first light of the second slab has a new x.
        const std::size_t slab = c.ny * c.nz;
        EXPECT_EQ(scene.lights[slab - 1].position.x, scene.lights[0].position.x);
        EXPECT_NE(scene.lights[slab].position.x, scene.lights[0].position.x);
    }
}

// Zero density still yields one cell per axis, so the single light carries the whole intensity and
// may be off by 0.5 on each axis.
TEST(AreaLight, DensityZeroGivesOneLightNearTheCentre) {
    EmptyLightScene scene;
    scene.sampleAreaLight(kCenter, kSize, 4.1f, 0.0f, 1);
    ASSERT_EQ(scene.lights.size(), 1u);
    const PointLight& light = scene.lights[0];
    EXPECT_EQ(light.intensity, 4.1f);
    EXPECT_LE(std::fabs(light.position.x - kCenter.x), 0.5f);
    EXPECT_LE(std::fabs(light.position.y - kCenter.y), 0.5f);
    EXPECT_LE(std::fabs(light.position.z - kCenter.z), 0.5f);
}

// Unlike zero, a negative density or a negative side is not raised to one cell. The second call
// makes only the x count negative, and that alone must empty the grid.
TEST(AreaLight, NegativeCountsAppendNothing) {
    EmptyLightScene scene;
    scene.sampleAreaLight(kCenter, kSize, 4.1f, -500.0f, 1);
    scene.sampleAreaLight(kCenter, Vec3(-3.0f, 0.2f, 3.0f), 4.1f, 500.0f, 1);
    EXPECT_TRUE(scene.lights.empty());
}

}  // namespace
}  // namespace Native
