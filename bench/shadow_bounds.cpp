// What fraction of the light loop's sphere tests (one per batch of hits, light and sphere)
// bounds of the shadow plans would leave out, over every n-th row of the default picture:
// today's and the candidates, measured before any is built into the kernels. Each row is
// rendered by the AVX2 kernels (or the form QUARN_ISA names) with a light loop that first
// counts, for the batches of `lanes` hits it is given:
//   - the tests where every lane misses the sphere's line (the kernels skip the square root);
//   - the tests no lane needs: no lane's float test finds the sphere before its light;
//   - the same with the lanes on the sphere itself set aside (their shadow is their side);
//   - a ball around the batch's hits against each light, or a ball around each group of
//     `group` lights, the lanes on the sphere set aside or not (margin 0.01);
//   - what the plans of tracer/shadow_plan.cpp leave out, with their margins;
// and the lights whose whole query (spheres and floor) the group bound or the plan leaves out.
//
//   cmake --build --preset release --target shadow_bounds
//   build/release/bench/shadow_bounds [lanes (16)] [every n-th row (16)] [group (8)]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/scene.h"
#include "tracer/isa.h"
#include "tracer/render_band_fast.h"
#include "tracer/shade_batch.h"
#include "tracer/shadow_plan.h"

namespace {

const Native::ShadeKernels* kernels = nullptr;
int lanes = 16;
int group = 8;

struct Counts {
    double tests = 0, allMissed = 0, needed = 0, neededOwnAside = 0, perLight = 0, perGroup = 0,
           perLightOwnAside = 0, perGroupOwnAside = 0, plan = 0;
    double lights = 0, floorOut = 0, queryGroup = 0, queryGroupOwnAside = 0, queryPlan = 0;
} counts;

struct P3 {
    double x, y, z;
};
double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 minus(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double segmentDistance(P3 c, P3 a, P3 b) {
    const P3 ab = minus(b, a);
    const P3 ac = minus(c, a);
    const double t = std::clamp(dot(ac, ab) / std::max(dot(ab, ab), 1e-300), 0.0, 1.0);
    const P3 d = minus(c, {a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t});
    return std::sqrt(dot(d, d));
}

// The centre and radius of the points whose bit is clear in `aside` (radius -1: none), with
// the origins' 0.0011 of offset.
void ball(const std::vector<P3>& points, unsigned aside, P3& centre, double& radius) {
    P3 sum = {0, 0, 0};
    int count = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if ((aside >> i) & 1u) continue;
        sum = {sum.x + points[i].x, sum.y + points[i].y, sum.z + points[i].z};
        ++count;
    }
    radius = -1;
    if (count == 0) return;
    centre = {sum.x / count, sum.y / count, sum.z / count};
    radius = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if ((aside >> i) & 1u) continue;
        const P3 d = minus(points[i], centre);
        radius = std::max(radius, std::sqrt(dot(d, d)));
    }
    radius += 0.0011;
}

void countBatch(const Native::ShadeScene& scene, const Native::ShadeHits& h, int first) {
    constexpr double kMargin = 0.01;
    std::vector<P3> points(static_cast<std::size_t>(lanes));
    for (int i = 0; i < lanes; ++i) {
        points[static_cast<std::size_t>(i)] = {h.px[first + i], h.py[first + i], h.pz[first + i]};
    }
    P3 hitCentre;
    double hitRadius;
    ball(points, 0u, hitCentre, hitRadius);
    const int spheres = scene.sphereCount;
    std::vector<unsigned> on(static_cast<std::size_t>(spheres), 0u);
    std::vector<P3> offCentre(static_cast<std::size_t>(spheres));
    std::vector<double> offRadius(static_cast<std::size_t>(spheres));
    for (int s = 0; s < spheres; ++s) {
        const Native::ShadeSphere& sphere = scene.spheres[s];
        for (int i = 0; i < lanes; ++i) {
            const P3 d = minus(points[static_cast<std::size_t>(i)], {sphere.x, sphere.y, sphere.z});
            if (std::fabs(std::sqrt(dot(d, d)) - std::sqrt(sphere.radiusSquared)) < 1e-3) {
                on[static_cast<std::size_t>(s)] |= 1u << i;
            }
        }
        ball(points, on[static_cast<std::size_t>(s)], offCentre[static_cast<std::size_t>(s)],
             offRadius[static_cast<std::size_t>(s)]);
    }
    Native::ShadowPlan plan;
    Native::planShadows(scene, h, first, lanes, plan);
    const std::uint32_t everything = ((1u << spheres) - 1u) | Native::kFloorSkip;

    for (int start = 0; start < scene.lightCount; start += group) {
        const int end = std::min(scene.lightCount, start + group);
        std::vector<P3> lights;
        for (int k = start; k < end; ++k) {
            lights.push_back({scene.lights[k].x, scene.lights[k].y, scene.lights[k].z});
        }
        P3 lightCentre;
        double lightRadius;
        ball(lights, 0u, lightCentre, lightRadius);
        lightRadius -= 0.0011;
        for (int k = start; k < end; ++k) {
            const Native::ShadeLight& light = scene.lights[k];
            const std::uint32_t skip = plan.skip[k / Native::kLightGroup];
            counts.lights += 1;
            bool floorOut = true, groupAll = true, groupAllOwnAside = true;
            for (int s = 0; s < spheres; ++s) {
                const Native::ShadeSphere& sphere = scene.spheres[s];
                const P3 c = {sphere.x, sphere.y, sphere.z};
                const double radius = std::sqrt(sphere.radiusSquared);
                bool missed = true, needed = false, neededOwnAside = false;
                for (int i = 0; i < lanes; ++i) {
                    // The kernel's float steps for this lane and light.
                    const float px = h.px[first + i], py = h.py[first + i], pz = h.pz[first + i];
                    const float nx = h.nx[first + i], ny = h.ny[first + i], nz = h.nz[first + i];
                    float vx = light.x - px, vy = light.y - py, vz = light.z - pz;
                    const float distance = std::sqrt((vx * vx + vy * vy) + vz * vz);
                    const float inverse = 1.0f / distance;
                    vx *= inverse, vy *= inverse, vz *= inverse;
                    const float ln = (vz * nz + vy * ny) + vx * nx;
                    const float offset = ln < 0.0f ? -0.001f : 0.001f;
                    const float ox = px + nx * offset, oy = py + ny * offset, oz = pz + nz * offset;
                    const float lx = sphere.x - ox, ly = sphere.y - oy, lz = sphere.z - oz;
                    const float c2 = (lz * lz + ly * ly) + lx * lx;
                    const float tca = (vz * lz + vy * ly) + vx * lx;
                    const float d2 = c2 - tca * tca;
                    if (!(d2 > sphere.radiusSquared)) {
                        missed = false;
                        const float thc = std::sqrt(sphere.radiusSquared - d2);
                        const float t = tca - thc < 0.0f ? tca + thc : tca - thc;
                        if (t >= 0.0f && t < distance + 0.01f) {
                            needed = true;
                            neededOwnAside =
                                neededOwnAside || !((on[static_cast<std::size_t>(s)] >> i) & 1u);
                        }
                    }
                    const float numerator = -4.0f - oy;
                    const float side = numerator > 0 ? 1.0f : (numerator < 0 ? -1.0f : 0.0f);
                    floorOut = floorOut && !(side * vy > 0.001f);
                }
                counts.tests += 1;
                counts.allMissed += missed;
                counts.needed += needed;
                counts.neededOwnAside += neededOwnAside;
                const P3 lp = {light.x, light.y, light.z};
                const double offR = offRadius[static_cast<std::size_t>(s)];
                const P3 offC = offCentre[static_cast<std::size_t>(s)];
                counts.perLight += segmentDistance(c, hitCentre, lp) > radius + hitRadius + kMargin;
                const bool perGroup = segmentDistance(c, hitCentre, lightCentre) >
                                      radius + std::max(hitRadius, lightRadius) + kMargin;
                counts.perGroup += perGroup;
                counts.perLightOwnAside +=
                    offR < 0 || segmentDistance(c, offC, lp) > radius + offR + kMargin;
                const bool perGroupOwnAside =
                    offR < 0 || segmentDistance(c, offC, lightCentre) >
                                    radius + std::max(offR, lightRadius) + kMargin;
                counts.perGroupOwnAside += perGroupOwnAside;
                counts.plan += (skip >> s) & 1u;
                groupAll = groupAll && perGroup;
                groupAllOwnAside = groupAllOwnAside && perGroupOwnAside;
            }
            counts.floorOut += floorOut;
            counts.queryGroup += floorOut && groupAll;
            counts.queryGroupOwnAside += floorOut && groupAllOwnAside;
            counts.queryPlan += skip == everything;
        }
    }
}

void shadeHits(const Native::ShadeScene& scene, const Native::ShadeHits& hits, std::int32_t count) {
    for (int first = 0; first + lanes <= count; first += lanes) {
        countBatch(scene, hits, first);
    }
    kernels->shadeHits(scene, hits, count);
}

}  // namespace

int main(int argc, char** argv) {
    lanes = argc > 1 ? std::atoi(argv[1]) : 16;
    const int every = argc > 2 ? std::atoi(argv[2]) : 16;
    group = argc > 3 ? std::atoi(argv[3]) : 8;
    if (lanes < 1 || lanes > 16 || every < 1 || group < 1) {
        std::fprintf(stderr, "usage: shadow_bounds [lanes 1-16] [every n-th row] [group]\n");
        return 2;
    }
    Native::Isa isa = Native::Isa::avx2;
    if (const char* name = std::getenv("QUARN_ISA")) Native::parseIsa(name, isa);
    kernels = Native::shadeKernels(isa);
    if (kernels == nullptr || !Native::isaSupported(isa)) {
        std::fprintf(stderr, "shadow_bounds: no vector form to render with\n");
        return 1;
    }
    Native::ShadeKernels counting = *kernels;
    counting.shadeHits = shadeHits;
    const Native::BenchmarkSettings settings;
    const Native::Scene scene(settings);
    std::vector<unsigned char> row(static_cast<std::size_t>(3 * settings.width));
    for (int r = 0; r < settings.height; r += every) {
        Native::renderBandFast(counting, scene, settings, row.data(), 0, r, r + 1);
    }
    const double tests = counts.tests;
    std::printf("batches of %d hits, groups of %d lights, every %d-th row: %.0f sphere tests\n",
                lanes, group, every, tests);
    std::printf("  every lane misses the line (skips the root today)  %.3f\n",
                counts.allMissed / tests);
    std::printf("  no lane needs the test                             %.3f\n",
                1 - counts.needed / tests);
    std::printf("  the same, lanes on the sphere aside                %.3f\n",
                1 - counts.neededOwnAside / tests);
    std::printf("  ball of the hits against each light                %.3f\n",
                counts.perLight / tests);
    std::printf("  ball of the hits against each group's ball         %.3f\n",
                counts.perGroup / tests);
    std::printf("  each light, lanes on the sphere aside              %.3f\n",
                counts.perLightOwnAside / tests);
    std::printf("  each group, lanes on the sphere aside              %.3f\n",
                counts.perGroupOwnAside / tests);
    std::printf("  the plans (groups of %d, with their margins)        %.3f\n", Native::kLightGroup,
                counts.plan / tests);
    std::printf(
        "of %.0f light queries: floor ruled out by signs %.3f; whole query left out: by "
        "the group bound %.3f, lanes on the sphere aside %.3f, by the plans %.3f\n",
        counts.lights, counts.floorOut / counts.lights, counts.queryGroup / counts.lights,
        counts.queryGroupOwnAside / counts.lights, counts.queryPlan / counts.lights);
}
