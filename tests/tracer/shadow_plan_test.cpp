#include "tracer/shadow_plan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/scene.h"
#include "tests/tracer/kernel_forms.h"
#include "tracer/render_band.h"
#include "tracer/render_band_fast.h"
#include "tracer/shade_batch.h"
#include "tracer/shadow_plan_faults.h"
#include "tracer/trace.h"

namespace Native {
namespace {

// A small picture: the light loop's plans see every kind of batch in it, and the scalar
// form renders it in a moment.
BenchmarkSettings small(std::uint32_t seed) {
    BenchmarkSettings settings;
    settings.width = 48;
    settings.height = 36;
    settings.samplesPerAxis = 1;
    settings.seed = seed;
    return settings;
}

// The default spheres moved to random places above the floor, apart from each other and
// mostly in view, with random radii; the lights from the scene's own seed.
void placeSpheres(Scene& scene, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Sphere> placed;
    for (const Sphere& sphere : scene.spheres) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const float radius = 0.4f + 2.2f * unit(random);
            const float z = -4.0f - 18.0f * unit(random);
            const Vec3 center(-0.5f * z * (2.0f * unit(random) - 1.0f) * 0.6f,
                              -4.0f + radius + 0.05f + 5.0f * unit(random), z);
            bool apart = true;
            for (const Sphere& other : placed) {
                apart = apart && (center - other.center).length() > radius + other.radius + 0.05f;
            }
            if (apart) {
                placed.emplace_back(center, radius, sphere.material);
                break;
            }
        }
    }
    scene.spheres = placed;
}

// The whole small picture of each scene in the scalar form and in every vector form; the
// number of scenes where some vector form wrote other bytes.
int scenesThatDiffer(std::uint32_t scenes, std::string& where) {
    int differ = 0;
    for (std::uint32_t k = 0; k < scenes; ++k) {
        const BenchmarkSettings settings = small(k + 1);
        Scene scene(settings);
        if (k > 0) {  // the first keeps the default spheres
            std::mt19937 random(k);
            placeSpheres(scene, random);
        }
        const std::int32_t stride = 3 * settings.width;
        const auto size = static_cast<std::size_t>(stride * settings.height);
        std::vector<unsigned char> reference(size);
        renderBandScalar(scene, settings, reference.data(), stride, 0, settings.height);
        for (const testing_forms::KernelForm& form : testing_forms::kernelForms()) {
            std::vector<unsigned char> batch(size);
            EXPECT_TRUE(renderBandFast(*form.kernels, scene, settings, batch.data(), stride, 0,
                                       settings.height));
            if (batch != reference) {
                ++differ;
                where += " scene " + std::to_string(k) + " (" + form.name + ")";
                break;
            }
        }
    }
    return differ;
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Whether any vector form's light sums for the 16 hits in a (the rows of ShadeHits) differ
// from shadeLights'.
bool batchDiffers(const Scene& scene, const ShadeScene& view, float (&a)[13][16],
                  std::string& where, int trial, int step) {
    float diffuse[16], specular[16];
    for (int i = 0; i < 16; ++i) {
        shadeLights(scene, Vec3(a[0][i], a[1][i], a[2][i]), Vec3(a[3][i], a[4][i], a[5][i]),
                    Vec3(a[6][i], a[7][i], a[8][i]), a[9][i], diffuse[i], specular[i]);
    }
    for (const testing_forms::KernelForm& form : testing_forms::kernelForms()) {
        const ShadeHits hits = {a[0], a[1], a[2], a[3],  a[4],  a[5], a[6],
                                a[7], a[8], a[9], a[10], a[11], a[12]};
        form.kernels->shadeHits(view, hits, 16);
        for (int i = 0; i < 16; ++i) {
            if (std::bit_cast<std::uint32_t>(a[11][i]) !=
                    std::bit_cast<std::uint32_t>(diffuse[i]) ||
                std::bit_cast<std::uint32_t>(a[12][i]) !=
                    std::bit_cast<std::uint32_t>(specular[i])) {
                where += " trial " + std::to_string(trial) + " step " + std::to_string(step) +
                         " (" + form.name + ")";
                return true;
            }
        }
    }
    return false;
}

struct PlantedFault {
    PlantedFault(float tighter, bool forgetSelfShadow, float lowerLights) {
        shadowPlanFaults.tighter = tighter;
        shadowPlanFaults.forgetSelfShadow = forgetSelfShadow;
        shadowPlanFaults.lowerLights = lowerLights;
    }
    ~PlantedFault() {
        shadowPlanFaults.tighter = 0.0f;
        shadowPlanFaults.forgetSelfShadow = false;
        shadowPlanFaults.lowerLights = 0.0f;
    }
};

constexpr std::uint32_t kScenes = 12;

// With the spheres anywhere above the floor, the plans leave out only tests that change no
// bit of the picture.
TEST(ShadowPlan, ScenesWithSpheresElsewhereGiveTheScalarBytes) {
    std::string where;
    EXPECT_EQ(scenesThatDiffer(kScenes, where), 0) << where;
}

// Batches at the edge of the bounds, where a plan that is wrong by a little shows: sixteen
// hits within 10^-4 of one point, each group of lights one light eight times (so the bound's
// balls are as small as they get), and a sphere whose surface passes the shadow segment at
// offsets from 3 % inside to 3 % outside its radius; then hits on a sphere's own surface,
// lit from both sides of it. Every hit's sums come out of each vector form as shadeLights
// computes them; then hits on and above the floor with lights a little lower. The number of
// batches where some form differs.
int edgeBatchesThatDiffer(std::string& where) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto randomUnit = [&] {
        for (;;) {
            Vec3 v(unit(random), unit(random), unit(random));
            if (v.length() > 0.2f && v.length() < 1.0f) return v.normalize();
        }
    };
    int differ = 0;
    const BenchmarkSettings settings;
    for (int trial = 0; trial < 24; ++trial) {
        Scene scene(settings);
        const Vec3 p(3.0f * unit(random), -2.0f + unit(random), -10.0f + 3.0f * unit(random));
        const Vec3 light(2.0f * unit(random), 5.0f + 0.3f * unit(random), -5.0f + unit(random));
        scene.lights.assign(8, PointLight{light, 0.25f});
        const float radius = 0.3f + 1.5f * (unit(random) + 1.0f);
        // A point on the segment and a direction across it.
        Vec3 along = light - p;
        along.normalize();
        Vec3 across = cross(along, randomUnit());
        across.normalize();
        const Vec3 middle = p + (light - p) * (0.35f + 0.3f * (unit(random) + 1.0f) * 0.5f);
        for (int step = -30; step <= 30; ++step) {
            const float offset = radius * (1.0f + 0.001f * static_cast<float>(step));
            scene.spheres.assign(
                1, Sphere(middle + across * offset, radius, scene.spheres[0].material));
            ShadeSceneStorage storage;
            ShadeScene view{};
            EXPECT_TRUE(flattenScene(scene, storage, view));
            float a[13][16];
            for (int i = 0; i < 16; ++i) {
                const Vec3 q = p + Vec3(1e-5f * static_cast<float>(i % 4),
                                        1e-5f * static_cast<float>(i / 4), 0.0f);
                const Vec3 n = randomUnit();
                const Vec3 d = randomUnit();
                const float values[11] = {
                    q.x, q.y, q.z, n.x, n.y, n.z, d.x, d.y, d.z, 10.0f, powZeroBelow(view, 10.0f)};
                for (int c = 0; c < 11; ++c) a[c][i] = values[c];
            }
            differ += batchDiffers(scene, view, a, where, trial, step) ? 1 : 0;
        }
    }
    // Hits on a sphere of the default scene, normals out, some lights below their surface.
    for (int trial = 0; trial < 24; ++trial) {
        Scene scene(settings);
        ShadeSceneStorage storage;
        ShadeScene view{};
        EXPECT_TRUE(flattenScene(scene, storage, view));
        const Sphere& sphere = scene.spheres[static_cast<std::size_t>(trial) % 4];
        float a[13][16];
        for (int i = 0; i < 16; ++i) {
            Vec3 n = randomUnit();
            if (n.y < 0.0f) n.y = -n.y;
            n = Vec3(n.x * 0.3f, n.y, n.z * 0.3f);
            n.normalize();  // towards the lights, mostly
            const Vec3 q = sphere.center + n * sphere.radius;
            Vec3 normal = q - sphere.center;
            normal.normalize();
            const Vec3 d = randomUnit();
            const float values[11] = {q.x,
                                      q.y,
                                      q.z,
                                      normal.x,
                                      normal.y,
                                      normal.z,
                                      d.x,
                                      d.y,
                                      d.z,
                                      sphere.material.specularExponent,
                                      powZeroBelow(view, sphere.material.specularExponent)};
            for (int c = 0; c < 11; ++c) a[c][i] = values[c];
        }
        differ += batchDiffers(scene, view, a, where, trial, 100) ? 1 : 0;
    }
    // Hits on the floor and just above it, lit by lights a little lower, beyond the floor's
    // edge or under it: the floor's test is needed.
    for (int trial = 0; trial < 8; ++trial) {
        Scene scene(settings);
        const float lightY = -4.004f + 0.001f * static_cast<float>(trial % 4);
        scene.lights.assign(8,
                            PointLight{Vec3(unit(random), lightY, -12.0f - unit(random)), 0.25f});
        ShadeSceneStorage storage;
        ShadeScene view{};
        EXPECT_TRUE(flattenScene(scene, storage, view));
        float a[13][16];
        for (int i = 0; i < 16; ++i) {
            const Vec3 q(0.1f * unit(random), i % 2 == 0 ? -4.0f : -3.997f, -6.0f + unit(random));
            const Vec3 d = randomUnit();
            const float values[11] = {q.x, q.y, q.z, 0.0f, 1.0f, 0.0f, d.x, d.y, d.z, 0.0f, 0.0f};
            for (int c = 0; c < 11; ++c) a[c][i] = values[c];
        }
        differ += batchDiffers(scene, view, a, where, trial, 200) ? 1 : 0;
    }
    return differ;
}

// What the plans may leave out: each planted fault, a bound too tight by 1 % or a hit's own
// shadow forgotten or the floor's test left out for lights a little too low, changes some
// batch's sums, and without them none changes.
TEST(ShadowPlan, BatchesAtTheEdgeOfTheBoundsGiveTheScalarSums) {
    std::string where;
    EXPECT_EQ(edgeBatchesThatDiffer(where), 0) << where;
    const struct {
        const char* what;
        float tighter;
        bool forgetSelfShadow;
        float lowerLights;
    } faults[] = {
        {"every bound 1 % too tight", 0.01f, false, 0.0f},
        {"own shadows forgotten", 0.0f, true, 0.0f},
        {"the floor left out for lights 0.01 below the hits", 0.0f, false, 0.01f},
    };
    for (const auto& fault : faults) {
        const PlantedFault planted(fault.tighter, fault.forgetSelfShadow, fault.lowerLights);
        std::string ignored;
        EXPECT_GT(edgeBatchesThatDiffer(ignored), 0) << fault.what;
    }
}

// What a plan leaves out of the default scene's light loop for two batches whose answer the
// geometry makes plain, and that it plans nothing for hits or scenes out of its range.
TEST(ShadowPlan, PlansTheDefaultSceneAndNothingOutOfRange) {
    const BenchmarkSettings settings;
    Scene scene(settings);
    ShadeSceneStorage storage;
    ShadeScene view{};
    ASSERT_TRUE(flattenScene(scene, storage, view));
    const ShadowBounds& bounds = *view.shadowBounds;
    ASSERT_EQ(bounds.groupCount, 1152 / kLightGroup);
    EXPECT_NE(bounds.scale, 0.0f);
    EXPECT_EQ(bounds.selfShadowing, 0xFu);  // every light lies far outside every sphere

    // Sixteen floor hits at z = -10 near x = 0, normals up: every segment to a light passes
    // far from every sphere and starts above the floor, every light higher, so nothing is
    // left to test.
    float px[16], py[16], pz[16], nx[16], ny[16], nz[16], unused[16] = {};
    const auto setHit = [&](int i, const Vec3& p, const Vec3& n) {
        px[i] = p.x, py[i] = p.y, pz[i] = p.z, nx[i] = n.x, ny[i] = n.y, nz[i] = n.z;
    };
    for (int i = 0; i < 16; ++i) {
        setHit(i, Vec3(-0.5f + 0.05f * static_cast<float>(i), -4.0f, -10.0f), Vec3(0, 1, 0));
    }
    const ShadeHits hits = {px,     py,     pz,     nx,     ny,     nz,    unused,
                            unused, unused, unused, unused, unused, unused};
    ShadowPlan plan;
    planShadows(view, hits, 0, 16, plan);
    for (std::int32_t g = 0; g < bounds.groupCount; ++g) ASSERT_EQ(plan.skip[g], 0xFu | kFloorSkip);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(plan.own[i], 0.0f);

    // Sixteen hits on top of sphere 2, normals out: its own test is left out for every
    // light, and each hit is its own shadow's judge.
    const Sphere& sphere = scene.spheres[2];
    for (int i = 0; i < 16; ++i) {
        Vec3 n(0.02f * static_cast<float>(i % 4), 1.0f, 0.02f * static_cast<float>(i / 4));
        n.normalize();
        const Vec3 p = sphere.center + n * sphere.radius;
        Vec3 normal = p - sphere.center;
        normal.normalize();
        setHit(i, p, normal);
    }
    planShadows(view, hits, 0, 16, plan);
    for (std::int32_t g = 0; g < bounds.groupCount; ++g) ASSERT_TRUE(plan.skip[g] & 4u) << g;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(plan.own[i], 1.0f) << i;

    // A NaN normal, a normal far from unit length, a light far out of range: no plan at all.
    const auto planned = [&] {
        planShadows(view, hits, 0, 16, plan);
        bool any = false;
        for (std::int32_t g = 0; g < view.shadowBounds->groupCount; ++g) any |= plan.skip[g] != 0;
        for (int i = 0; i < 16; ++i) any |= plan.own[i] != 0.0f;
        return any;
    };
    ny[3] = std::nanf("");
    EXPECT_FALSE(planned());
    ny[3] = 1.1f;
    EXPECT_FALSE(planned());
    ny[3] = 1.0f;
    EXPECT_TRUE(planned());
    scene.lights[5].position.x = 1e6f;
    ASSERT_TRUE(flattenScene(scene, storage, view));
    EXPECT_EQ(view.shadowBounds->scale, 0.0f);
    EXPECT_FALSE(planned());
}

}  // namespace
}  // namespace Native
