// The work of scene variants against the default scene's, measured on this machine:
//   1. counted, so the same on every machine: every scene query the plain scalar renderer
//      makes (camera, mirror, refraction and shadow rays) over every --row-step'th row (the
//      shadow queries, one per light at each shaded hit, are almost all of the work), and the
//      shaded hits among them;
//   2. timed: the whole picture in the fastest form of this processor, on --threads threads,
//      best of --rounds, in the process's processor time (std::clock), which leaves out the
//      time other programs hold the processors but not their share of the caches: on a busy
//      machine this figure stays noisy, and the count is the measure.
// For variant 0 and --variants random others (from --seed, printed), each as a fraction of
// variant 0's, then their least, mean and greatest.
//
//   build/release/bench/scene_variants [--variants N] [--seed S] [--row-step K] [--threads T]
//                                      [--rounds R]

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/scene.h"
#include "tracer/isa.h"
#include "tracer/render_band.h"

namespace {

using Native::BenchmarkSettings;
using Native::Material;
using Native::Ray;
using Native::Scene;
using Native::Vec3;

// The scene with a count of the queries that reach it: the scalar renderer asks the scene
// itself for every ray.
class CountingScene : public Scene {
   public:
    using Scene::Scene;
    bool intersect(const Ray& ray, Vec3& hitPoint, Vec3& normal,
                   Material& material) const override {
        queries.fetch_add(1, std::memory_order_relaxed);
        return Scene::intersect(ray, hitPoint, normal, material);
    }
    mutable std::atomic<std::uint64_t> queries{0};
};

struct Options {
    std::uint64_t variants = 40;
    std::uint64_t seed = 0;
    std::int32_t rowStep = 8;
    unsigned threads = 6;
    int rounds = 2;
};

bool readOptions(int argc, char** argv, Options& o) {
    o.seed = std::random_device{}();
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return false;
        const unsigned long long value = std::strtoull(argv[++i], nullptr, 10);
        if (name == "--variants") {
            o.variants = value;
        } else if (name == "--seed") {
            o.seed = value;
        } else if (name == "--row-step" && value >= 1 && value <= 480) {
            o.rowStep = static_cast<std::int32_t>(value);
        } else if (name == "--threads" && value >= 1 && value <= 1024) {
            o.threads = static_cast<unsigned>(value);
        } else if (name == "--rounds" && value >= 1 && value <= 100) {
            o.rounds = static_cast<int>(value);
        } else {
            return false;
        }
    }
    return true;
}

template <typename Job>
void onThreads(unsigned threads, std::int32_t count, const Job& job) {
    std::atomic<std::int32_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::int32_t i = next++; i < count; i = next++) job(i);
        });
    }
    for (std::thread& thread : pool) thread.join();
}

struct Work {
    std::uint64_t queries = 0;
    double seconds = 0.0;
};

Work measure(std::uint64_t variant, const Options& o) {
    BenchmarkSettings settings;
    settings.sceneVariant = variant;
    const CountingScene scene(settings);
    std::vector<std::int32_t> rows;
    for (std::int32_t r = 0; r < settings.height; r += o.rowStep) rows.push_back(r);
    const auto n = static_cast<std::int32_t>(rows.size());
    const std::int32_t stride = 3 * settings.width;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * rows.size());
    onThreads(o.threads, n, [&](std::int32_t i) {
        Native::renderBandScalar(scene, settings, pixels.data() + i * stride, stride, rows[i],
                                 rows[i] + 1);
    });
    Work work;
    work.queries = scene.queries.load();
    // The fast forms query the scene's spheres and floor themselves: the count stays.
    work.seconds = 1e30;
    std::vector<unsigned char> picture(static_cast<std::size_t>(stride) *
                                       static_cast<std::size_t>(settings.height));
    for (int round = 0; round < o.rounds; ++round) {
        const std::clock_t start = std::clock();
        onThreads(o.threads, settings.height, [&](std::int32_t r) {
            Native::renderBand(scene, settings, picture.data() + r * stride, stride, r, r + 1);
        });
        const double took = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        work.seconds = std::min(work.seconds, took);
    }
    return work;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!readOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: scene_variants [--variants N] [--seed S] [--row-step K] "
                     "[--threads T] [--rounds R]\n");
        return 2;
    }
    std::printf(
        "queries counted over rows 0, %d, ...; the whole picture timed in the %s form on %u "
        "threads, best of %d, in processor seconds; variants from seed %llu\n",
        o.rowStep, Native::isaName(Native::activeIsa()), o.threads, o.rounds,
        static_cast<unsigned long long>(o.seed));
    const Work base = measure(0, o);
    std::printf("%-22s %14llu queries %8.3f s\n", "variant 0",
                static_cast<unsigned long long>(base.queries), base.seconds);
    std::mt19937_64 generator(o.seed);
    double least = 1e30, greatest = 0.0, sum = 0.0;
    double leastTime = 1e30, greatestTime = 0.0, sumTime = 0.0;
    for (std::uint64_t v = 0; v < o.variants; ++v) {
        const std::uint64_t variant = std::max<std::uint64_t>(generator(), 1);
        const Work w = measure(variant, o);
        const double ratio = static_cast<double>(w.queries) / static_cast<double>(base.queries);
        const double timeRatio = w.seconds / base.seconds;
        least = std::min(least, ratio);
        greatest = std::max(greatest, ratio);
        sum += ratio;
        leastTime = std::min(leastTime, timeRatio);
        greatestTime = std::max(greatestTime, timeRatio);
        sumTime += timeRatio;
        std::printf("variant %-20llu %6.3f of the queries %6.3f of the time\n",
                    static_cast<unsigned long long>(variant), ratio, timeRatio);
    }
    // Variant 0 once more: a machine that was slower or faster at the start shows here.
    const Work again = measure(0, o);
    std::printf("%-22s %14llu queries %8.3f s (again, at the end)\n", "variant 0",
                static_cast<unsigned long long>(again.queries), again.seconds);
    if (o.variants > 0) {
        const auto count = static_cast<double>(o.variants);
        std::printf("queries: least %.3f, mean %.3f, greatest %.3f of variant 0's\n", least,
                    sum / count, greatest);
        std::printf("time:    least %.3f, mean %.3f, greatest %.3f of variant 0's\n", leastTime,
                    sumTime / count, greatestTime);
    }
    return 0;
}
