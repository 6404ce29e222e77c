/*
 * Pins down what a benchmark object looks like and accepts before any run: its default settings,
 * its empty image, and how the callback and processor list are replaced. None of these tests
 * starts a QuarnBenchmark; only the base class's Launch is called, which returns -1.0 at once.
 */
#include "benchmark/quarn_benchmark.h"

#include <gtest/gtest.h>

#include <bit>

namespace Native {
namespace {

TEST(QuarnBenchmark, FreshObjectHasTheFixedDefaults) {
    QuarnBenchmark benchmark;
    const BenchmarkSettings& s = benchmark.getSettings();
    // Comparing the bit pattern makes a change in even the last bit of the float fail.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.fieldOfView), 0x3FA0D97Cu);
    EXPECT_EQ(s.maxDepth, 4);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.seed, 1u);
    EXPECT_TRUE(s.affinityMasks.empty());
    EXPECT_EQ(s.rowsPerWorkItem, 1);
    EXPECT_EQ(s.samplesPerAxis, 2);
    EXPECT_EQ(s.pauseMilliseconds, 50);
    EXPECT_FALSE(benchmark.IsRunning());
    EXPECT_EQ(benchmark.getCallback(), nullptr);
    EXPECT_EQ(benchmark.getImage().width(), 0u);
    EXPECT_EQ(benchmark.getImage().ptr(), nullptr);
}

TEST(QuarnBenchmark, EventConstants) {
    // Callbacks receive the event type as a plain std::int32_t, so hosts depend on these numbers.
    EXPECT_EQ(PROGRESS_EVENT, 0);
    EXPECT_EQ(LOG_MESSAGE, 1);
}

void someCallback(std::int32_t, std::int32_t, const char*) {}

TEST(QuarnBenchmark, SetCallbackAndSetAffinityReplaceWhatWasThere) {
    QuarnBenchmark benchmark;
    benchmark.SetCallback(&someCallback);
    EXPECT_EQ(benchmark.getCallback(), &someCallback);
    benchmark.SetCallback(nullptr);
    EXPECT_EQ(benchmark.getCallback(), nullptr);

    benchmark.SetAffinity({3, 1});
    EXPECT_EQ(benchmark.getSettings().affinityMasks, (std::vector<std::uint64_t>{3, 1}));
    // Passing the object's own current list back in must keep it, not empty it.
    benchmark.SetAffinity(benchmark.getSettings().affinityMasks);
    EXPECT_EQ(benchmark.getSettings().affinityMasks, (std::vector<std::uint64_t>{3, 1}));
    // An empty list is a valid value that replaces the old one.
    benchmark.SetAffinity({});
    EXPECT_TRUE(benchmark.getSettings().affinityMasks.empty());
}

TEST(QuarnBenchmark, StopOnAnIdleObjectReturnsAtOnce) {
    QuarnBenchmark benchmark;
    benchmark.Stop();
    EXPECT_FALSE(benchmark.IsRunning());
}

TEST(Benchmark, BaseDefaultsAreHarmless) {
    Benchmark base;
    EXPECT_EQ(base.Launch(), -1.0f);
    EXPECT_FALSE(base.IsRunning());
    base.Stop();
}

}  // namespace
}  // namespace Native
