// The ray kernels of every vector form this processor has, against the scalar tracer bit for
// bit: the mirror and refraction rays of hits against reflectedRay and refractedRay, and the
// scene query along each ray against Scene::intersect (hit, point, normal, material).
#include <gtest/gtest.h>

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
#include "tracer/render_band.h"
#include "tracer/shade_batch.h"
#include "tracer/trace.h"

namespace Native {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

using testkit::nextDown;
using testkit::nextUp;
using testkit::same;
using testkit::show;

Vec3 unit(float x, float y, float z) { return Vec3(x, y, z).normalize(); }

// A shaded hit that spawns rays: point, normal, the direction that found it, its index.
struct Source {
    Vec3 p;
    Vec3 n;
    Vec3 d;
    float refractiveIndex;
};

// What Scene::intersect reports along a ray.
struct Found {
    // When this is false the other members carry no meaning, and compare() does not look at them.
    bool hit = false;
    Vec3 p;
    Vec3 n;
    Material m;
};

// The rows a kernel reads and writes, for `count` rays.
struct Rows {
    // The float rows start as NaN so that an output the kernel never wrote does not pass for a
    // computed value. The flags start as 2, which is neither answer; found() counts only 1 as a
    // hit. The count must be a multiple of kShadeBatch, see padded().
    explicit Rows(std::int32_t count) : hit(static_cast<std::size_t>(count), 2) {
        for (std::vector<float>& row : f) row.assign(static_cast<std::size_t>(count), kNaN);
    }
    // The order is fixed by SceneQueries and relied on by found(): rows 0 to 2 are the origin, 3
    // to 5 the direction, 6 to 8 the point, 9 to 11 the normal, 12 the sphere index and 13 the
    // grey. The pointers lead into this object's vectors, so it must outlive the kernel call.
    SceneQueries queries() {
        return {f[0].data(),  f[1].data(),  f[2].data(),  f[3].data(),  f[4].data(),
                f[5].data(),  f[6].data(),  f[7].data(),  f[8].data(),  f[9].data(),
                f[10].data(), f[11].data(), f[12].data(), f[13].data(), hit.data()};
    }
    Vec3 origin(std::size_t i) const { return {f[0][i], f[1][i], f[2][i]}; }
    Vec3 direction(std::size_t i) const { return {f[3][i], f[4][i], f[5][i]}; }
    std::vector<float> f[14];
    std::vector<std::uint8_t> hit;
};

// Holds one default scene in two shapes: scene_ for the scalar tracer, which gives the expected
// answers, and its flattened view_ for the kernels. A test collects rays or hits and passes them
// to expectQueriesAgree or expectSpawnsAgree, which run each available form and compare ray by
// ray.
class RayBatchTest : public ::testing::Test {
   protected:
    RayBatchTest() : scene_(BenchmarkSettings{}) {
        // Not an ASSERT, since those return from the function and cannot be used in a constructor.
        EXPECT_TRUE(flattenScene(scene_, storage_, view_));
    }

    Found intersect(const Ray& ray) const {
        Found f;
        f.hit = scene_.intersect(ray, f.p, f.n, f.m);
        return f;
    }

    // The kernel's answer for ray i, in Scene::intersect's terms (the material as the fast
    // renderer puts it together).
    Found found(const Rows& rows, std::size_t i) const {
        Found f;
        f.hit = rows.hit[i] == 1;
        f.p = {rows.f[6][i], rows.f[7][i], rows.f[8][i]};
        f.n = {rows.f[9][i], rows.f[10][i], rows.f[11][i]};
        // The index travels as a float like the other outputs. It is converted before anyone looks
        // at the hit flag, so the kernel has to write a proper number here for misses too. A
        // negative index leaves the default material.
        const auto sphere = static_cast<std::int32_t>(rows.f[12][i]);
        if (sphere >= 0) f.m = scene_.spheres[static_cast<std::size_t>(sphere)].material;
        const float grey = rows.f[13][i];
        // A grey other than zero replaces only the diffuse colour, with the same value in all
        // three channels; the rest of the material stays.
        if (grey != 0.0f) f.m.diffuseColor = Vec3(grey, grey, grey);
        return f;
    }

    // "" when the kernel found what the scalar query finds.
    static std::string compare(const Found& want, const Found& got) {
        // Checks run from the coarsest to the finest and the first difference is the one reported.
        // Two misses agree whatever the remaining rows contain.
        if (want.hit != got.hit) return got.hit ? "a hit, scalar none" : "no hit, scalar one";
        if (!want.hit) return "";
        if (!same(want.p, got.p)) return "point " + show(got.p) + ", scalar " + show(want.p);
        if (!same(want.n, got.n)) return "normal " + show(got.n) + ", scalar " + show(want.n);
        const Material& a = want.m;
        const Material& b = got.m;
        // The message shows just the diffuse colours, so two equal colours in it mean that the
        // index, the exponent or a weight differs.
        if (!same(a.refractiveIndex, b.refractiveIndex) ||
            !same(a.specularExponent, b.specularExponent) ||
            !same(a.diffuseColor, b.diffuseColor) || !same(a.weights.x, b.weights.x) ||
            !same(a.weights.y, b.weights.y) || !same(a.weights.z, b.weights.z) ||
            !same(a.weights.w, b.weights.w)) {
            return "material with diffuse colour " + show(b.diffuseColor) + ", scalar " +
                   show(a.diffuseColor);
        }
        return "";
    }

    // Rounds up to whole batches. With a batch of 16, 17 rays become (17 + 15) / 16 * 16 = 32,
    // while 16 stay 16 and 0 stay 0.
    static std::int32_t padded(std::size_t n) {
        return static_cast<std::int32_t>((n + kShadeBatch - 1) / kShadeBatch * kShadeBatch);
    }

    void expectQueriesAgree(const std::vector<Ray>& rays) {
        const std::int32_t count = padded(rays.size());
        for (const testing_forms::KernelForm& form : testing_forms::kernelForms()) {
            // New rows for each form, so that no form can pass on results left by the one before.
            Rows rows(count);
            for (std::int32_t i = 0; i < count; ++i) {
                // Places past the last ray repeat ray 0, which gives the kernel ordinary input
                // there. Their results are not compared.
                const Ray& ray = rays[static_cast<std::size_t>(i) < rays.size() ? i : 0];
                const float values[] = {ray.origin.x,    ray.origin.y,    ray.origin.z,
                                        ray.direction.x, ray.direction.y, ray.direction.z};
                for (int k = 0; k < 6; ++k) rows.f[k][static_cast<std::size_t>(i)] = values[k];
            }
            form.kernels->sceneQueries(view_, rows.queries(), count);
            int wrong = 0;
            for (std::size_t i = 0; i < rays.size(); ++i) {
                const std::string error = compare(intersect(rays[i]), found(rows, i));
                // The count goes up only for a mismatch, as && skips it otherwise. Five mismatches
                // are described per form; the total follows after the loop.
                if (!error.empty() && ++wrong <= 5) {
                    ADD_FAILURE() << form.name << ": ray from " << show(rays[i].origin) << " along "
                                  << show(rays[i].direction) << ": " << error;
                }
            }
            EXPECT_EQ(wrong, 0) << form.name << ": " << wrong << " of " << rays.size();
        }
    }

    // Here the kernel makes the rays itself: spawnRays gets the hits and fills the origin and
    // direction rows as well as the query's results. Each hit is tried as a mirror and as a
    // refraction ray, whatever its material, so a source needs a refractive index even on the
    // floor.
    void expectSpawnsAgree(const std::vector<Source>& sources) {
        const std::int32_t count = padded(sources.size());
        std::vector<float> in[10];
        for (std::int32_t i = 0; i < count; ++i) {
            const Source& s = sources[static_cast<std::size_t>(i) < sources.size() ? i : 0];
            const float values[] = {s.p.x, s.p.y, s.p.z, s.n.x, s.n.y,
                                    s.n.z, s.d.x, s.d.y, s.d.z, s.refractiveIndex};
            for (int k = 0; k < 10; ++k) in[k].push_back(values[k]);
        }
        // Same order as the values above: point, normal, direction, index.
        const RaySources hits = {in[0].data(), in[1].data(), in[2].data(), in[3].data(),
                                 in[4].data(), in[5].data(), in[6].data(), in[7].data(),
                                 in[8].data(), in[9].data()};
        for (const testing_forms::KernelForm& form : testing_forms::kernelForms()) {
            for (const SpawnedRay kind : {SpawnedRay::mirror, SpawnedRay::refraction}) {
                const char* kindName = kind == SpawnedRay::mirror ? "mirror" : "refraction";
                Rows rows(count);
                form.kernels->spawnRays(view_, hits, kind, rows.queries(), count);
                int wrong = 0;
                for (std::size_t i = 0; i < sources.size(); ++i) {
                    const Source& s = sources[i];
                    const Ray want = kind == SpawnedRay::mirror
                                         ? reflectedRay(s.d, s.n, s.p)
                                         : refractedRay(s.d, s.n, s.p, s.refractiveIndex);
                    std::string error;
                    // The ray is compared before what it finds. The scalar query follows the
                    // scalar ray, so once the rays differ, a difference in the hits would say
                    // nothing new.
                    if (!same(want.origin, rows.origin(i))) {
                        error = "origin " + show(rows.origin(i)) + ", scalar " + show(want.origin);
                    } else if (!same(want.direction, rows.direction(i))) {
                        error = "direction " + show(rows.direction(i)) + ", scalar " +
                                show(want.direction);
                    } else {
                        error = compare(intersect(want), found(rows, i));
                    }
                    if (!error.empty() && ++wrong <= 5) {
                        ADD_FAILURE()
                            << form.name << ", " << kindName << " ray of the hit at " << show(s.p)
                            << " (normal " << show(s.n) << ", from " << show(s.d) << "): " << error;
                    }
                }
                EXPECT_EQ(wrong, 0)
                    << form.name << ", " << kindName << ": " << wrong << " of " << sources.size();
            }
        }
    }

    Scene scene_;
    ShadeSceneStorage storage_;
    ShadeScene view_{};
};

// The hits of the picture's ray trees, three levels deep, from a grid of camera rays: glass
// from outside and inside (leaving it, totally reflected), the floor behind and in front of
// spheres, and the rays that miss.
TEST_F(RayBatchTest, TheTreesOfCameraRays) {
    // At 640 by 480 a step of 7 gives 92 by 69, or 6348 camera rays. Each adds at most 1 + 2 + 4 =
    // 7 rays, and as many hits, over the three levels.
    const BenchmarkSettings settings;
    std::vector<Ray> rays;
    std::vector<Source> sources;
    for (std::int32_t y = 0; y < settings.height; y += 7) {
        for (std::int32_t x = 0; x < settings.width; x += 7) {
            std::vector<Ray> level = {primaryRay(scene_, x, y, settings.width, settings.height)};
            for (int depth = 0; depth < 3; ++depth) {
                std::vector<Ray> next;
                for (const Ray& ray : level) {
                    rays.push_back(ray);
                    const Found f = intersect(ray);
                    // A miss stays in the list of rays, so that misses are compared too, but it
                    // spawns nothing.
                    if (!f.hit) continue;
                    sources.push_back({f.p, f.n, ray.direction, f.m.refractiveIndex});
                    next.push_back(reflectedRay(ray.direction, f.n, f.p));
                    next.push_back(refractedRay(ray.direction, f.n, f.p, f.m.refractiveIndex));
                }
                // The rays made at the last level are not traced here; their hits are in sources,
                // so expectSpawnsAgree covers them.
                level = next;
            }
        }
    }
    expectQueriesAgree(rays);
    expectSpawnsAgree(sources);
}

// Rays at the floor's open edges, at and around the slope below which the floor is not
// tested, parallel to it, along signed zeros, and with NaNs.
TEST_F(RayBatchTest, AwkwardRays) {
    std::vector<Ray> rays;
    for (const float edgeX : {10.0f, nextDown(10.0f), nextUp(10.0f), 0.5f, -0.0f}) {
        for (const float edgeZ : {20.0f, nextDown(20.0f), nextUp(20.0f), -3.0f, -1.0f}) {
            for (const float s : {1.0f, -1.0f}) {
                // The sign s turns the point half a circle about the y axis: (10, -20) in x and z
                // becomes (-10, 20). The neighbouring floats on either side of an edge show
                // whether a kernel includes the edge just as the scalar test does.
                const Vec3 target(s * edgeX, kFloorY, -s * edgeZ);
                // The second origin shares the target's x and z, so that ray is vertical and meets
                // the floor's plane at exactly those coordinates; the first one comes in at a
                // slant.
                for (const Vec3& o : {Vec3(0.0f, 3.0f, -5.0f), Vec3(target.x, 0.0f, target.z)}) {
                    rays.push_back({o, (target - o).normalize()});
                }
            }
        }
    }
    const float slope = kFloorMinSlopeFloat;
    for (const float dy :
         {slope, nextUp(slope), nextDown(slope), -slope, -nextUp(slope), 0.0f, -0.0f, 1e-30f}) {
        // Keeps the direction at unit length for any dy. The second ray splits the rest as 0.6 and
        // 0.8, whose squares add up to 1.
        const float rest = std::sqrt(1.0f - dy * dy);
        for (const Vec3& o : {Vec3(0.0f, -3.99f, 0.0f), Vec3(0.0f, -4.0f, -30.0f),
                              Vec3(0.0f, -4.01f, 0.0f), Vec3(0.0f, -3.0f, -10.0f)}) {
            rays.push_back({o, Vec3(0.0f, dy, -rest)});
            rays.push_back({o, Vec3(rest * 0.6f, dy, rest * 0.8f)});
        }
    }
    // Through and from the sphere centres, tangent to them, and NaN directions or origins.
    for (const Sphere& sphere : scene_.spheres) {
        rays.push_back({sphere.center, Vec3(0.0f, -1.0f, 0.0f)});
        rays.push_back(
            {Vec3(0.0f, 0.0f, 0.0f), (sphere.center - Vec3(0.0f, 0.0f, 0.0f)).normalize()});
        // The ray runs along z at one radius from the centre, so it just touches the sphere. Its
        // twin below is one float further out, where rounding decides between hit and miss.
        const Vec3 edge = sphere.center + Vec3(sphere.radius, 0.0f, 0.0f);
        rays.push_back({Vec3(edge.x, edge.y, 5.0f), Vec3(0.0f, 0.0f, -1.0f)});
        rays.push_back({Vec3(nextUp(edge.x), edge.y, 5.0f), Vec3(0.0f, 0.0f, -1.0f)});
    }
    rays.push_back({Vec3(0.0f, 0.0f, 0.0f), Vec3(kNaN, kNaN, kNaN)});
    rays.push_back({Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, kNaN, -1.0f)});
    rays.push_back({Vec3(kNaN, 0.0f, 0.0f), Vec3(0.0f, -0.6f, -0.8f)});
    rays.push_back({Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f)});
    expectQueriesAgree(rays);

    // Hits whose rays graze their surface, leave the glass (the normal is reversed) or are
    // totally reflected inside it, and whose direction, normal or index is NaN or has zeros
    // of either sign.
    const Sphere& glass = scene_.spheres[0];
    std::vector<Source> sources;
    for (const Vec3& n : {unit(0.0f, 1.0f, 0.0f), unit(1.0f, 1.0f, 0.0f), unit(-0.3f, 0.2f, 0.9f),
                          Vec3(-0.0f, 1.0f, -0.0f)}) {
        const Vec3 p = glass.center + n * glass.radius;
        // Perpendicular to n (grazing), along it both ways, and at shallow angles either side.
        const Vec3 across = Vec3(n.y, -n.x, 0.0f).normalize();
        // A direction with a positive part along n is leaving the sphere. For across + 0.9 n the
        // sine to the normal is 1 / sqrt(1.81), about 0.743; times an index of 1.5 that is 1.115,
        // above 1, so the ray is totally reflected. With index 1 or 0.5 it gets out.
        for (const Vec3& d : {across, across * -1.0f, n, n * -1.0f,
                              (across + n * 0.01f).normalize(), (across - n * 0.01f).normalize(),
                              (across + n * 0.9f).normalize(), (across - n * 0.9f).normalize()}) {
            for (const float index : {1.5f, 1.0f, 0.5f}) {
                sources.push_back({p, n, d, index});
            }
        }
    }
    const Vec3 floorPoint(1.0f, kFloorY, -8.0f);
    const Vec3 up(0.0f, 1.0f, 0.0f);
    // Mirroring at the upward normal flips the sign of dy, so the spawned rays themselves leave at
    // the slope limit, just past it, straight up and level.
    for (const float dy : {-slope, -nextUp(slope), -1.0f, -0.0f, 0.0f}) {
        sources.push_back({floorPoint, up, Vec3(0.0f, dy, -std::sqrt(1.0f - dy * dy)), 1.0f});
    }
    // One bad input at a time: direction, normal, then index as NaN, and an index of zero. No
    // particular result is expected, only the same one as from the scalar functions.
    sources.push_back({floorPoint, up, Vec3(kNaN, kNaN, kNaN), 1.0f});
    sources.push_back({floorPoint, Vec3(kNaN, kNaN, kNaN), unit(0.0f, -1.0f, -1.0f), 1.5f});
    sources.push_back({floorPoint, up, unit(0.0f, -1.0f, -1.0f), kNaN});
    sources.push_back({floorPoint, up, unit(0.0f, -1.0f, -1.0f), 0.0f});
    expectSpawnsAgree(sources);
}

}  // namespace
}  // namespace Native
