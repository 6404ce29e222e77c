// The batch kernels of every vector form this processor has, against the scalar tracer, case
// by case and bit for bit: shadow queries against Scene::intersect, light loops against
// shadeLights, powers against fmath::pow.
#include "tracer/shade_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/floor.h"
#include "scene/scene.h"
#include "tests/testkit/float_bits.h"
#include "tests/tracer/kernel_forms.h"
#include "tracer/float_math.h"
#include "tracer/optics.h"
#include "tracer/render_band.h"
#include "tracer/trace.h"

namespace Native {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

using testkit::nextDown;
using testkit::nextUp;
using testkit::same;
using testkit::show;

using testing_forms::KernelForm;
using testing_forms::kernelForms;

std::int32_t padded(std::size_t n) {
    return static_cast<std::int32_t>((n + kShadeBatch - 1) / kShadeBatch * kShadeBatch);
}

class ShadeBatchTest : public ::testing::Test {
   protected:
    ShadeBatchTest() : scene_(BenchmarkSettings{}) { flatten(); }

    void flatten() { ASSERT_TRUE(flattenScene(scene_, storage_, view_)); }

    Scene scene_;
    ShadeSceneStorage storage_;
    ShadeScene view_{};
};

// --- shadow queries -----------------------------------------------------------------------

struct ShadowCase {
    Vec3 origin;
    Vec3 direction;
    float lightDistance;
};

class ShadowQueryTest : public ShadeBatchTest {
   protected:
    bool scalarBlocked(const ShadowCase& c) const {
        Vec3 q, n;
        Material m;
        return scene_.intersect(Ray(c.origin, c.direction), q, n, m) &&
               c.lightDistance > (q - c.origin).length();
    }

    // The blocker distance the scalar query sees along the ray, or NaN when it finds nothing.
    float blockerDistance(const Vec3& o, const Vec3& d) const {
        Vec3 q, n;
        Material m;
        return scene_.intersect(Ray(o, d), q, n, m) ? (q - o).length() : kNaN;
    }

    // Adds rays from o along d with light distances at, just below and just above the
    // blocker's, and far beyond it.
    void addAroundBlocker(const Vec3& o, const Vec3& d) {
        const float b = blockerDistance(o, d);
        for (const float distance : {b, nextDown(b), nextUp(b), 0.0f, 50.0f, 2000.0f}) {
            cases_.push_back({o, d, distance});
        }
    }

    void expectEveryFormAgrees() {
        const std::int32_t count = padded(cases_.size());
        std::vector<float> c[7];
        for (std::int32_t i = 0; i < count; ++i) {
            const ShadowCase& s = cases_[static_cast<std::size_t>(i) < cases_.size() ? i : 0];
            const float values[] = {s.origin.x,    s.origin.y,    s.origin.z,     s.direction.x,
                                    s.direction.y, s.direction.z, s.lightDistance};
            for (int k = 0; k < 7; ++k) c[k].push_back(values[k]);
        }
        for (const KernelForm& form : kernelForms()) {
            std::vector<std::uint8_t> blocked(static_cast<std::size_t>(count), 2);
            const ShadowRays rays = {c[0].data(), c[1].data(), c[2].data(), c[3].data(),
                                     c[4].data(), c[5].data(), c[6].data(), blocked.data()};
            form.kernels->shadowQueries(view_, rays, count);
            int wrong = 0;
            for (std::size_t i = 0; i < cases_.size(); ++i) {
                const ShadowCase& s = cases_[i];
                const bool want = scalarBlocked(s);
                if (blocked[i] != (want ? 1 : 0) && ++wrong <= 5) {
                    ADD_FAILURE() << form.name << ": ray from " << show(s.origin) << " along "
                                  << show(s.direction) << ", light at " << show(s.lightDistance)
                                  << ": blocked " << int(blocked[i]) << ", scalar " << want;
                }
            }
            EXPECT_EQ(wrong, 0) << form.name << ": " << wrong << " of " << cases_.size();
        }
    }

    std::vector<ShadowCase> cases_;
};

// A direction drawn from `unit`, a distribution over [-1, 1].
Vec3 randomDirection(std::mt19937& generator, std::uniform_real_distribution<float>& unit) {
    Vec3 d(unit(generator), unit(generator), unit(generator));
    d.normalize();
    return d;
}

TEST_F(ShadowQueryTest, RandomRaysThroughTheScene) {
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> x(-12.0f, 12.0f), y(-6.0f, 7.0f), z(-25.0f, 5.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 4000; ++i) {
        const Vec3 o(x(generator), y(generator), z(generator));
        addAroundBlocker(o, randomDirection(generator, unit));
    }
    expectEveryFormAgrees();
}

TEST_F(ShadowQueryTest, RaysFromInsideEverySphere) {
    std::mt19937 generator(12);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const Sphere& sphere : scene_.spheres) {
        for (int i = 0; i < 300; ++i) {
            Vec3 offset(unit(generator), unit(generator), unit(generator));
            const Vec3 o = sphere.center + offset * (0.99f * sphere.radius * unit(generator));
            addAroundBlocker(o, randomDirection(generator, unit));
        }
        addAroundBlocker(sphere.center, Vec3(0.0f, 1.0f, 0.0f));
    }
    expectEveryFormAgrees();
}

TEST_F(ShadowQueryTest, RaysGrazingEverySphere) {
    // Lines that pass the centre at the radius, moved by a few units in the last place either
    // way, so that the squared distance lands on both sides of r * r and on it.
    std::mt19937 generator(13);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const Sphere& sphere : scene_.spheres) {
        for (int i = 0; i < 60; ++i) {
            const Vec3 d = randomDirection(generator, unit);
            Vec3 side(unit(generator), unit(generator), unit(generator));
            side = side - d * dot(side, d);
            side.normalize();
            const float back = 5.0f + 5.0f * unit(generator);
            for (int ulps = -3; ulps <= 3; ++ulps) {
                float r = sphere.radius;
                for (int k = 0; k < ulps; ++k) r = nextUp(r);
                for (int k = 0; k > ulps; --k) r = nextDown(r);
                addAroundBlocker(sphere.center + side * r - d * back, d);
            }
        }
    }
    expectEveryFormAgrees();
}

TEST_F(ShadowQueryTest, FloorEdgesSlopesAndPlane) {
    // Rays down onto points at and next to the floor's open edges.
    for (const float edgeX : {10.0f, nextDown(10.0f), nextUp(10.0f), 0.5f}) {
        for (const float edgeZ : {20.0f, nextDown(20.0f), nextUp(20.0f), -3.0f}) {
            for (const float sx : {1.0f, -1.0f}) {
                for (const float sz : {1.0f, -1.0f}) {
                    const Vec3 target(sx * edgeX, kFloorY, sz * edgeZ);
                    for (const Vec3& o :
                         {Vec3(0.0f, 3.0f, -5.0f), Vec3(target.x, 0.0f, target.z)}) {
                        Vec3 d = target - o;
                        d.normalize();
                        addAroundBlocker(o, d);
                    }
                }
            }
        }
    }
    // Slopes at the floor test's double-precision threshold, both ways.
    const float slopes[] = {kFloorMinSlopeFloat, nextUp(kFloorMinSlopeFloat), 0.001f, 0.0f, -0.0f};
    for (const float s : slopes) {
        for (const float sign : {1.0f, -1.0f}) {
            addAroundBlocker(Vec3(0.0f, -3.99f, 0.0f),
                             Vec3(std::sqrt(1.0f - s * s), sign * s, 0.0f));
            addAroundBlocker(Vec3(0.0f, -4.01f, 0.0f),
                             Vec3(0.0f, sign * s, -std::sqrt(1.0f - s * s)));
        }
    }
    // From the plane itself (distance 0 is no floor hit), from below, and straight down.
    addAroundBlocker(Vec3(1.0f, kFloorY, 1.0f), Vec3(0.0f, -1.0f, 0.0f));
    addAroundBlocker(Vec3(1.0f, kFloorY, 1.0f), Vec3(0.0f, 1.0f, 0.0f));
    addAroundBlocker(Vec3(1.0f, -5.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f));
    addAroundBlocker(Vec3(0.5f, 0.0f, -3.0f), Vec3(0.0f, -1.0f, 0.0f));
    addAroundBlocker(Vec3(0.0f, 0.0f, -25.0f), Vec3(0.0f, -1.0f, 0.0f));
    // Far away: a hit beyond distance 1000 is none.
    addAroundBlocker(Vec3(1.5f, -0.5f, 1000.0f), Vec3(0.0f, 0.0f, -1.0f));
    addAroundBlocker(Vec3(1.5f, -0.5f, 985.0f), Vec3(0.0f, 0.0f, -1.0f));
    expectEveryFormAgrees();
}

TEST_F(ShadowQueryTest, NonFiniteAndDegenerateRays) {
    const Vec3 o(0.25f, 1.0f, -2.0f);
    for (const float bad : {kNaN, kInf, -kInf}) {
        for (int k = 0; k < 3; ++k) {
            Vec3 d(0.0f, -0.6f, -0.8f);
            Vec3 p = o;
            (k == 0 ? d.x : k == 1 ? d.y : d.z) = bad;
            (k == 0 ? p.x : k == 1 ? p.y : p.z) = bad;
            addAroundBlocker(o, d);
            addAroundBlocker(p, Vec3(0.0f, -0.6f, -0.8f));
        }
    }
    addAroundBlocker(o, Vec3(0.0f, 0.0f, 0.0f));
    cases_.push_back({o, Vec3(0.0f, -0.6f, -0.8f), kNaN});
    cases_.push_back({o, Vec3(0.0f, -0.6f, -0.8f), kInf});
    expectEveryFormAgrees();
}

TEST_F(ShadowQueryTest, EmptySphereListLeavesTheFloor) {
    scene_.spheres.clear();
    flatten();
    std::mt19937 generator(14);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 500; ++i) {
        const Vec3 d = randomDirection(generator, unit);
        addAroundBlocker(Vec3(unit(generator), 2.0f * unit(generator), -5.0f), d);
    }
    expectEveryFormAgrees();
}

// --- light loops --------------------------------------------------------------------------

struct HitCase {
    Vec3 p, n, d;
    float exponent;
};

class LightLoopTest : public ShadeBatchTest {
   protected:
    void expectEveryFormAgrees() {
        const std::int32_t count = padded(hits_.size());
        // Each hit with the underflow cut of its exponent, whatever exponent that is.
        std::vector<float> c[13];
        for (auto& column : c) column.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            const HitCase& h = hits_[static_cast<std::size_t>(i) < hits_.size() ? i : 0];
            const float values[] = {h.p.x,
                                    h.p.y,
                                    h.p.z,
                                    h.n.x,
                                    h.n.y,
                                    h.n.z,
                                    h.d.x,
                                    h.d.y,
                                    h.d.z,
                                    h.exponent,
                                    powZeroBelow(h.exponent)};
            for (int k = 0; k < 11; ++k) c[k][static_cast<std::size_t>(i)] = values[k];
        }
        const ShadeHits hits = {c[0].data(),  c[1].data(),  c[2].data(), c[3].data(), c[4].data(),
                                c[5].data(),  c[6].data(),  c[7].data(), c[8].data(), c[9].data(),
                                c[10].data(), c[11].data(), c[12].data()};
        for (const KernelForm& form : kernelForms()) {
            std::fill(c[11].begin(), c[11].end(), -1.0f);
            std::fill(c[12].begin(), c[12].end(), -1.0f);
            form.kernels->shadeHits(view_, hits, count);
            int wrong = 0;
            for (std::size_t i = 0; i < hits_.size(); ++i) {
                const HitCase& h = hits_[i];
                float diffuse = 0.0f;
                float specular = 0.0f;
                shadeLights(scene_, h.p, h.n, h.d, h.exponent, diffuse, specular);
                if ((!same(c[11][i], diffuse) || !same(c[12][i], specular)) && ++wrong <= 5) {
                    ADD_FAILURE() << form.name << ": hit " << show(h.p) << " normal " << show(h.n)
                                  << " ray " << show(h.d) << " exponent " << show(h.exponent)
                                  << ": sums " << show(c[11][i]) << ", " << show(c[12][i])
                                  << "; scalar " << show(diffuse) << ", " << show(specular);
                }
            }
            EXPECT_EQ(wrong, 0) << form.name << ": " << wrong << " of " << hits_.size();
        }
    }

    // The hits of the ray trees of camera sample (sx, sy) of the default picture's grid, as
    // trace makes them.
    void addTree(const Ray& ray, std::int32_t depth) {
        if (depth > scene_.maxDepth) return;
        Vec3 p, n;
        Material m;
        if (!scene_.intersect(ray, p, n, m)) return;
        hits_.push_back({p, n, ray.direction, m.specularExponent});
        addTree(reflectedRay(ray.direction, n, p), depth + 1);
        addTree(refractedRay(ray.direction, n, p, m.refractiveIndex), depth + 1);
    }

    // In place of the hits gathered before, those of every `rowStep`th row from `top` and
    // every `columnStep`th column from 3 of the 1280 x 960 sample grid.
    void gatherGrid(std::int32_t top, std::int32_t rowStep, std::int32_t columnStep) {
        hits_.clear();
        for (std::int32_t sy = top; sy < 960; sy += rowStep) {
            for (std::int32_t sx = 3; sx < 1280; sx += columnStep)
                addTree(primaryRay(scene_, sx, sy, 1280, 960), 0);
        }
    }

    std::vector<HitCase> hits_;
};

TEST_F(LightLoopTest, HitsOfThePicture) {
    // Every 23rd row and 37th column of the sample grid: sky, floor, all spheres.
    gatherGrid(5, 23, 37);
    ASSERT_GT(hits_.size(), 1000u);
    expectEveryFormAgrees();
}

TEST_F(LightLoopTest, SurfacePointsEdgesAndExponents) {
    std::mt19937 generator(21);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float exponents[] = {0.0f,  -0.0f, 1.0f,  3.0f,   10.0f, 50.0f, 1000.0f, 0.5f,
                               -1.0f, -2.5f, 1e30f, 1e-30f, kInf,  -kInf, kNaN};
    auto direction = [&] {
        Vec3 d(unit(generator), unit(generator), unit(generator));
        return d.normalize();
    };
    for (const float exponent : exponents) {
        // On and just inside every sphere, seen from random directions.
        for (const Sphere& sphere : scene_.spheres) {
            for (int i = 0; i < 6; ++i) {
                const Vec3 n = direction();
                hits_.push_back({sphere.center + n * sphere.radius, n, direction(), exponent});
                hits_.push_back(
                    {sphere.center + n * (0.5f * sphere.radius), n, direction(), exponent});
            }
        }
        // On the floor, at and near its edges, from above.
        for (const float x : {0.0f, 9.999f, -10.0f, 3.0f}) {
            for (const float z : {-19.999f, 20.0f, -6.0f, 0.0f}) {
                Vec3 d = Vec3(x, kFloorY, z) - Vec3(0.0f, 0.0f, 0.0f);
                hits_.push_back(
                    {Vec3(x, kFloorY, z), Vec3(0.0f, 1.0f, 0.0f), d.normalize(), exponent});
            }
        }
    }
    // A hit point on a light (its distance is 0), and non-finite points, normals, rays.
    hits_.push_back(
        {scene_.lights[5].position, Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, -1.0f, 0.0f), 10.0f});
    for (const float bad : {kNaN, kInf}) {
        hits_.push_back(
            {Vec3(bad, -4.0f, -6.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, -0.6f, -0.8f), 50.0f});
        hits_.push_back(
            {Vec3(0.0f, -4.0f, -6.0f), Vec3(0.0f, bad, 0.0f), Vec3(0.0f, -0.6f, -0.8f), 50.0f});
        hits_.push_back(
            {Vec3(0.0f, -4.0f, -6.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(bad, -0.6f, -0.8f), 50.0f});
    }
    expectEveryFormAgrees();
}

TEST_F(LightLoopTest, FewLightsAndNoLights) {
    // The light loop takes the lights in runs of a few dozen: counts on both sides of one
    // and two runs, besides a few lights and none (the default scene's count is a whole
    // number of runs).
    for (const std::size_t keep : {65, 64, 33, 32, 31, 5, 0}) {
        scene_.lights.resize(keep, PointLight(Vec3(), 0.0f));
        flatten();
        gatherGrid(400, 97, 111);
        expectEveryFormAgrees();
    }
}

TEST_F(LightLoopTest, SceneWithOtherSphereCounts) {
    // The default scene's sphere count has a kernel of its own; the general one serves the
    // others: fewer, none, and more (a fifth sphere that some shadow rays meet first).
    const std::vector<Sphere> spheres = scene_.spheres;
    for (const std::size_t keep : {3, 0, 5}) {
        scene_.spheres.assign(spheres.begin(), spheres.begin() + std::min(keep, spheres.size()));
        if (keep > spheres.size())
            scene_.spheres.emplace_back(Vec3(0.5f, 2.0f, -9.0f), 1.5f, spheres[2].material);
        flatten();
        gatherGrid(300, 89, 101);
        expectEveryFormAgrees();
    }
}

// --- powers -------------------------------------------------------------------------------

TEST(BatchPow, AgreesWithTheScalarFunctionEverywhere) {
    std::vector<float> xs = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             0.5f,
                             2.0f,
                             0x1p-149f,
                             0x1.fffffcp-127f,
                             0x1p-126f,
                             -0x1p-149f,
                             3.4028235e38f,
                             kInf,
                             -kInf,
                             kNaN,
                             -kNaN,
                             0.9f,
                             0.999999f,
                             1.0000001f,
                             4097.0f,
                             103041.0f,
                             0x1.8p-74f,
                             0x1.9620fap-13f,
                             0x1.41a18cp-13f,
                             0x1.805c62p-12f,
                             0x1.eb99bap-1f,
                             0x1.fecabep-1f,
                             0x1.b2b13ap-1f,
                             0x1.fe217ep-1f,
                             0x1.ffc45p-1f,
                             0x1.dd05aap-1f,
                             -2.0f,
                             -0.5f};
    std::vector<float> ys = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 1.5f, 2.0f, 3.0f, -3.0f, 10.0f,
                             50.0f, 1000.0f, 1e30f, -1e30f, 0x1p24f, 0x1p24f + 2.0f, kInf, -kInf,
                             kNaN, 0x1p-149f,
                             // the edges of the integer-exponent kernel's domain
                             511.0f, 1023.0f, 1024.0f, 1022.5f, 0.99999994f, 1.0000001f};
    std::vector<float> x, y;
    for (const float a : xs) {
        for (const float b : ys) {
            x.push_back(a);
            y.push_back(b);
        }
    }
    // Bases in [0, 1] with the scene's exponents, and random bits of every kind.
    std::mt19937 generator(31);
    for (int i = 0; i < 300000; ++i) {
        x.push_back(static_cast<float>(generator()) * 0x1p-32f);
        y.push_back(i % 3 == 0 ? 10.0f : i % 3 == 1 ? 50.0f : 1000.0f);
    }
    // Whole vectors for the integer-exponent kernel: bases in [0, 1] with integer exponents
    // of every bit length up to its limit, among them lanes that the shortcuts settle (y = 0,
    // and a +0 base with a fractional exponent, whose lanes that kernel does not cover).
    const float integers[] = {1.0f, 2.0f, 3.0f, 7.0f, 64.0f, 511.0f, 512.0f, 1000.0f, 1023.0f};
    for (int i = 0; i < 40000; ++i) {
        if (i % 37 == 0) {
            x.push_back(0.0f);
            y.push_back(i % 2 == 0 ? 0.3f : 0.0f);
            continue;
        }
        const float base = static_cast<float>(generator()) * 0x1p-32f;
        x.push_back(i % 41 == 0 ? 1.0f : (i % 43 == 0 ? 0.0f : 0.9f + base * 0.1f));
        y.push_back(integers[static_cast<std::size_t>(i) % std::size(integers)]);
    }
    for (int i = 0; i < 100000; ++i) {
        x.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(generator())));
        y.push_back(i % 2 == 0
                        ? std::bit_cast<float>(static_cast<std::uint32_t>(generator()))
                        : static_cast<float>(static_cast<std::int32_t>(generator() % 41) - 20));
    }
    // Bases just below and at the underflow cut of every exponent that has one.
    for (const float b : ys) {
        const float cut = powZeroBelow(b);
        if (cut == 0.0f) continue;
        for (const float a : {cut, nextDown(cut), nextUp(cut), nextDown(nextDown(cut))}) {
            x.push_back(a);
            y.push_back(b);
        }
    }
    const std::int32_t count = padded(x.size());
    x.resize(static_cast<std::size_t>(count), 0.5f);
    y.resize(static_cast<std::size_t>(count), 2.0f);
    std::vector<float> cuts(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) cuts[i] = powZeroBelow(y[i]);
    for (const KernelForm& form : kernelForms()) {
        for (const float* zeroBelow :
             {static_cast<const float*>(nullptr), static_cast<const float*>(cuts.data())}) {
            std::vector<float> out(static_cast<std::size_t>(count));
            form.kernels->pow(x.data(), y.data(), zeroBelow, out.data(), count);
            int wrong = 0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                const float want = fmath::pow(x[i], y[i]);
                if (!same(out[i], want) && ++wrong <= 5) {
                    ADD_FAILURE() << form.name << (zeroBelow ? " with" : " without")
                                  << " the cut: pow(" << show(x[i]) << ", " << show(y[i])
                                  << ") = " << show(out[i]) << ", scalar " << show(want);
                }
            }
            EXPECT_EQ(wrong, 0) << form.name;
        }
    }
}

TEST(PowZeroBelow, IsTheFirstBaseWhosePowerDoesNotUnderflow) {
    // The scene's exponents, and others across the range.
    for (const float y : {10.0f, 50.0f, 1000.0f, 1.0f, 0.5f, 3.0f, 1e30f, 0x1p-149f}) {
        const float cut = powZeroBelow(y);
        ASSERT_GT(cut, 0.0f) << y;
        EXPECT_NE(std::bit_cast<std::uint32_t>(fmath::pow(cut, y)), 0u) << "y " << y;
        const float below = nextDown(cut);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(fmath::pow(below, y)), 0u) << "y " << y;
        // Powers round to +0 up to 2^-150 (the tie goes to the even 0): the cut sits where
        // x^y passes it.
        if (below > 0.0f) {
            EXPECT_LE(std::pow(static_cast<double>(below), static_cast<double>(y)),
                      0x1p-150 * 1.000001)
                << "y " << y;
        }
        EXPECT_GE(std::pow(static_cast<double>(cut), static_cast<double>(y)), 0x1p-150 * 0.999999)
            << "y " << y;
    }
    // Exponents whose powers never underflow to +0 from a positive base cut nothing.
    for (const float y : {0.0f, -0.0f, -1.0f, -1000.0f, kInf, -kInf, kNaN}) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(powZeroBelow(y)), 0u) << "y " << y;
    }
}

TEST_F(ShadeBatchTest, FlattenedSceneHasTheCutOfEveryExponentAHitCanHave) {
    for (const float y : {0.0f, 10.0f, 50.0f, 1000.0f}) {
        EXPECT_EQ(powZeroBelow(view_, y), powZeroBelow(y)) << "y " << y;
    }
    // One the scene lacks is not cut.
    EXPECT_EQ(powZeroBelow(view_, 3.0f), 0.0f);
}

}  // namespace
}  // namespace Native
