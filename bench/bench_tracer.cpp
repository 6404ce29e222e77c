// The tracer's parts in the scalar form and in each vector form this processor has, on
// inputs taken from the default picture's middle row:
//   query/primary          one scene query of a ray of the row's ray trees (both forms run
//                          the scalar Scene::intersect for these)
//   query/shadow/<form>    one shadow query (hit point and decision) toward a light
//   shade_hit/<form>       the light loop of one shaded hit: 1152 shadow queries and sums
//                          (the first hits of the camera rays of 16 neighbouring pixels,
//                          alike as the batch form's neighbours are)
//   render_row/<form>      row 240 of the picture (2560 camera samples)
//   pow/<form>/<y>[/cut]   fmath::pow on bases in [0, 1] with the scene's exponents (cut: with
//                          the light loop's skip of bases whose power underflows)
//   tan, cbrt              the other own math functions (scalar only: called once per
//                          camera ray and once per scene)
//
//   build/release/bench/bench_tracer [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/scene.h"
#include "tracer/float_math.h"
#include "tracer/isa.h"
#include "tracer/optics.h"
#include "tracer/render_band.h"
#include "tracer/render_band_fast.h"
#include "tracer/shade_batch.h"
#include "tracer/trace.h"

namespace {

using namespace Native;

constexpr std::int32_t kRow = 240;
constexpr std::int32_t kHits = 64;          // shaded hits the light-loop and shadow benchmarks use
constexpr std::int32_t kFirstColumn = 300;  // of the 16 pixels whose camera rays give them

// Arrays of floats, one per component, as the kernels take them.
struct Columns {
    std::vector<float> c[13];
    void push(std::initializer_list<float> values) {
        int i = 0;
        for (const float v : values) c[i++].push_back(v);
    }
};

struct Inputs {
    BenchmarkSettings settings;
    Scene scene{settings};
    ShadeSceneStorage storage;
    ShadeScene view{};
    std::vector<Ray> rays;  // every ray of the row's trees that a query is made for
    Columns hits;           // px py pz nx ny nz dx dy dz exponent cut diffuse specular
    Columns firstHits;      // the same for the first hits of kFirstColumn's pixels
    Columns shadow;         // ox oy oz dx dy dz lightDistance
    std::vector<std::uint8_t> blocked;

    // Follows a ray's tree as trace does, keeping every queried ray and every hit.
    void grow(const Ray& ray, std::int32_t depth, bool keepFirst) {
        if (depth > scene.maxDepth) return;
        rays.push_back(ray);
        Vec3 p, n;
        Material m;
        if (!scene.intersect(ray, p, n, m)) return;
        const Vec3& d = ray.direction;
        const float cut = powZeroBelow(view, m.specularExponent);
        hits.push(
            {p.x, p.y, p.z, n.x, n.y, n.z, d.x, d.y, d.z, m.specularExponent, cut, 0.0f, 0.0f});
        if (depth == 0 && keepFirst) {
            firstHits.push(
                {p.x, p.y, p.z, n.x, n.y, n.z, d.x, d.y, d.z, m.specularExponent, cut, 0.0f, 0.0f});
        }
        grow(reflectedRay(d, n, p), depth + 1, false);
        grow(refractedRay(d, n, p, m.refractiveIndex), depth + 1, false);
    }

    Inputs() {
        flattenScene(scene, storage, view);
        const std::int32_t n = settings.samplesPerAxis;
        for (std::int32_t c = 0; c < settings.width; ++c)
            for (std::int32_t i = 0; i < n; ++i)
                for (std::int32_t j = 0; j < n; ++j)
                    grow(primaryRay(scene, n * c + j, n * kRow + i, n * settings.width,
                                    n * settings.height),
                         0, c >= kFirstColumn && c < kFirstColumn + 16);
        // kHits first hits of neighbouring camera rays, and their shadow rays.
        hits = firstHits;
        for (int k = 0; k < 13; ++k) hits.c[k].resize(kHits);
        for (std::int32_t h = 0; h < kHits; ++h) {
            const Vec3 p(hits.c[0][h], hits.c[1][h], hits.c[2][h]);
            const Vec3 nn(hits.c[3][h], hits.c[4][h], hits.c[5][h]);
            for (const PointLight& light : scene.lights) {
                const Vec3 v = light.position - p;
                const float distance = v.length();
                const Vec3 l = v * (1.0f / distance);
                const Vec3 o = offsetOrigin(l, nn, p);
                shadow.push({o.x, o.y, o.z, l.x, l.y, l.z, distance});
            }
        }
        blocked.resize(shadow.c[0].size());
    }

    ShadeHits shadeHits() {
        return {hits.c[0].data(), hits.c[1].data(), hits.c[2].data(),  hits.c[3].data(),
                hits.c[4].data(), hits.c[5].data(), hits.c[6].data(),  hits.c[7].data(),
                hits.c[8].data(), hits.c[9].data(), hits.c[10].data(), hits.c[11].data(),
                hits.c[12].data()};
    }
    ShadowRays shadowRays() {
        return {shadow.c[0].data(), shadow.c[1].data(), shadow.c[2].data(), shadow.c[3].data(),
                shadow.c[4].data(), shadow.c[5].data(), shadow.c[6].data(), blocked.data()};
    }
};

Inputs& inputs() {
    static Inputs in;
    return in;
}

void primaryQuery(benchmark::State& state) {
    const Inputs& in = inputs();
    std::size_t i = 0;
    for (auto _ : state) {
        Vec3 p, n;
        Material m;
        benchmark::DoNotOptimize(in.scene.intersect(in.rays[i], p, n, m));
        i = i + 1 == in.rays.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void shadowQuery(benchmark::State& state, Isa isa) {
    Inputs& in = inputs();
    const auto count = static_cast<std::int32_t>(in.blocked.size());
    const ShadeKernels* kernels = shadeKernels(isa);
    const ShadowRays rays = in.shadowRays();
    for (auto _ : state) {
        if (kernels != nullptr) {
            kernels->shadowQueries(in.view, rays, count);
        } else {
            for (std::int32_t i = 0; i < count; ++i) {
                const Vec3 o(rays.ox[i], rays.oy[i], rays.oz[i]);
                const Ray ray(o, Vec3(rays.dx[i], rays.dy[i], rays.dz[i]));
                Vec3 q, n;
                Material m;
                rays.blocked[i] =
                    in.scene.intersect(ray, q, n, m) && rays.lightDistance[i] > (q - o).length();
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

void shadeHit(benchmark::State& state, Isa isa) {
    Inputs& in = inputs();
    const ShadeKernels* kernels = shadeKernels(isa);
    const ShadeHits hits = in.shadeHits();
    for (auto _ : state) {
        if (kernels != nullptr) {
            kernels->shadeHits(in.view, hits, kHits);
        } else {
            for (std::int32_t h = 0; h < kHits; ++h) {
                shadeLights(in.scene, Vec3(hits.px[h], hits.py[h], hits.pz[h]),
                            Vec3(hits.nx[h], hits.ny[h], hits.nz[h]),
                            Vec3(hits.dx[h], hits.dy[h], hits.dz[h]), hits.exponent[h],
                            hits.diffuse[h], hits.specular[h]);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kHits);
}

void renderRow(benchmark::State& state, Isa isa) {
    Inputs& in = inputs();
    std::vector<unsigned char> row(static_cast<std::size_t>(3 * in.settings.width));
    for (auto _ : state) {
        if (isa == Isa::scalar) {
            renderBandScalar(in.scene, in.settings, row.data(), 3 * in.settings.width, kRow,
                             kRow + 1);
        } else {
            renderBandFast(isa, in.scene, in.settings, row.data(), 3 * in.settings.width, kRow,
                           kRow + 1);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * in.settings.width *
                            in.settings.samplesPerAxis * in.settings.samplesPerAxis);
}

// Bases in [0, 1], as the specular term makes them.
const std::vector<float>& powBases() {
    static const std::vector<float> bases = [] {
        std::mt19937 generator(7);
        std::vector<float> out(4096);
        for (float& b : out) b = static_cast<float>(generator()) * 0x1p-32f;
        return out;
    }();
    return bases;
}

// With cut, the kernels skip the bases whose power underflows, as the light loop does.
void power(benchmark::State& state, Isa isa, float exponent, bool cut) {
    const std::vector<float>& x = powBases();
    const std::vector<float> y(x.size(), exponent);
    const std::vector<float> zeroBelow(x.size(), cut ? powZeroBelow(exponent) : 0.0f);
    std::vector<float> out(x.size());
    const ShadeKernels* kernels = shadeKernels(isa);
    const auto count = static_cast<std::int32_t>(x.size());
    for (auto _ : state) {
        if (kernels != nullptr) {
            kernels->pow(x.data(), y.data(), zeroBelow.data(), out.data(), count);
        } else {
            for (std::int32_t i = 0; i < count; ++i) out[i] = fmath::pow(x[i], y[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

void tangent(benchmark::State& state) {
    float x = 0.62831855f;  // half the camera's field of view
    for (auto _ : state) benchmark::DoNotOptimize(fmath::tan(x));
}

void cubeRoot(benchmark::State& state) {
    float x = 500.0f;  // the light density
    for (auto _ : state) benchmark::DoNotOptimize(fmath::cbrt(x));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("query/primary", primaryQuery);
    std::vector<Isa> forms = {Isa::scalar};
    for (const Isa isa : kEveryIsa)
        if (isa != Isa::scalar && isaSupported(isa)) forms.push_back(isa);
    for (const Isa isa : forms) {
        const std::string name = isaName(isa);
        benchmark::RegisterBenchmark(("query/shadow/" + name).c_str(), shadowQuery, isa);
        benchmark::RegisterBenchmark(("shade_hit/" + name).c_str(), shadeHit, isa);
        benchmark::RegisterBenchmark(("render_row/" + name).c_str(), renderRow, isa)
            ->Unit(benchmark::kMillisecond);
        for (const float y : {10.0f, 50.0f, 1000.0f}) {
            const std::string prefix = "pow/" + name + "/" + std::to_string(int(y));
            benchmark::RegisterBenchmark(prefix.c_str(), power, isa, y, false);
            if (isa != Isa::scalar)
                benchmark::RegisterBenchmark((prefix + "/cut").c_str(), power, isa, y, true);
        }
    }
    benchmark::RegisterBenchmark("tan", tangent);
    benchmark::RegisterBenchmark("cbrt", cubeRoot);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
