// Scalar cost of fmath::pow on the scene's inputs (bases in [0, 1], exponents 10, 50, 1000),
// with the C library's powf beside it for scale, and of tan and cbrt.
//
//   build/release/tools/bench_float_math --benchmark_repetitions=50
//       --benchmark_min_time=0.01 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tracer/float_math.h"

namespace {

// 4096 bases uniform in [lo, 1), negative ones replaced by 0 as the shading does with
// max(0, cosine): lo = 0 gives bases in [0, 1), lo = -1 half of them zero.
std::vector<float> bases(float lo) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> unit(lo, 1.0f);
    std::vector<float> out(4096);
    for (float& b : out) b = std::max(0.0f, unit(gen));
    return out;
}

// Independent calls, as the shading loop makes them (one per light).
template <typename Fn>
void powLoop(benchmark::State& state, Fn fn) {
    static const std::vector<float> unitBases = bases(0.0f), mixedBases = bases(-1.0f);
    const auto& b = state.range(1) == 0 ? unitBases : mixedBases;
    const auto y = static_cast<float>(state.range(0));
    for (auto _ : state) {
        float sum = 0.0f;
        for (const float x : b) sum += fn(x, y);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void BM_FmathPow(benchmark::State& state) {
    powLoop(state, [](float x, float y) { return Native::fmath::pow(x, y); });
}
void BM_LibcPowf(benchmark::State& state) {
    powLoop(state, [](float x, float y) { return std::pow(x, y); });
}
// The fastest of the repetitions: on a shared machine the others mostly measure the
// neighbours.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Arguments: the exponent; 0 for bases in [0, 1), 1 for half of them zero.
BENCHMARK(BM_FmathPow)->ArgsProduct({{10, 50, 1000}, {0, 1}})->ComputeStatistics("min", fastest);
BENCHMARK(BM_LibcPowf)->ArgsProduct({{10, 50, 1000}, {0, 1}})->ComputeStatistics("min", fastest);

void BM_FmathTan(benchmark::State& state) {
    float x = 0.62831855f;
    for (auto _ : state) benchmark::DoNotOptimize(Native::fmath::tan(x));
}
void BM_FmathTanLarge(benchmark::State& state) {
    float x = 1.0e30f;
    for (auto _ : state) benchmark::DoNotOptimize(Native::fmath::tan(x));
}
void BM_FmathCbrt(benchmark::State& state) {
    float x = 500.0f;
    for (auto _ : state) benchmark::DoNotOptimize(Native::fmath::cbrt(x));
}
BENCHMARK(BM_FmathTan);
BENCHMARK(BM_FmathTanLarge);
BENCHMARK(BM_FmathCbrt);

}  // namespace

BENCHMARK_MAIN();
