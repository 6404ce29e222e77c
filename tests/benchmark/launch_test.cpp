#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "benchmark/quarn_benchmark.h"
#include "benchmark/reference_picture_sha256.h"
#include "benchmark/vendor_check.h"
#include "platform/cpu_id.h"
#include "platform/processors.h"
#include "support/sha256.h"
#include "tests/testkit/addressable_processors.h"
#include "tests/testkit/event_log.h"
#include "tests/testkit/platform_override.h"
#include "tests/testkit/small_benchmark.h"
#include "tests/testkit/start_latch.h"

namespace Native {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testkit::EventLog;
using testkit::PlatformOverride;

TEST(VendorDigest, IsTheCommonCrc32OfTheVendorString) {
    struct Case {
        const char* text;
        std::uint32_t digest;  // zlib.crc32
    };
    const Case cases[] = {
        {"GenuineIntel", 0xA6CFCAE7u},
        {"AuthenticAMD", 0x6CC10D48u},
        {"  Shanghai  ", 0x41ED7CE7u},
        {"123456789", 0xCBF43926u},
        {"", 0x00000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vendorDigest(c.text, std::char_traits<char>::length(c.text)), c.digest) << c.text;
    }
    static_assert(vendorDigest("AuthenticAMD", 12) == 0x6CC10D48u, "usable at compile time");
}

bool runsOnThisMachine() { return vendorDigest(platform::cpuVendor()) == expectedVendorDigest; }

// A benchmark object of type `Benchmark` whose events go to a fresh EventLog; skipped where
// this build does not run.
template <class Benchmark>
class LoggedBenchmarkTest : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!runsOnThisMachine()) GTEST_SKIP() << "this build is for another processor vendor";
        EventLog::clear();
        benchmark.SetCallback(&EventLog::record);
    }
    Benchmark benchmark;
};

class LaunchTest : public LoggedBenchmarkTest<QuarnBenchmark> {};

// A run renders the variant set before it began, names it in its report, and keeps it for
// the next run; 0 again gives the default scene's picture.
TEST(Launch, RendersTheSceneVariantSetAndNamesIt) {
    if (!runsOnThisMachine()) GTEST_SKIP() << "this build is for another processor vendor";
    testkit::SmallBenchmark benchmark(testkit::smallSettings({0}));
    EXPECT_EQ(benchmark.SceneVariant(), 0u);
    EventLog::clear();
    benchmark.SetCallback(&EventLog::record);
    benchmark.SetSceneVariant(77);
    EXPECT_EQ(benchmark.SceneVariant(), 77u);
    ASSERT_GT(benchmark.Launch(), 0.0f);
    BenchmarkSettings variant = testkit::smallSettings();
    variant.sceneVariant = 77;
    EXPECT_EQ(testkit::pictureOf(benchmark), testkit::referencePicture(variant));
    EXPECT_NE(testkit::pictureOf(benchmark), testkit::referencePicture(testkit::smallSettings()));
    const std::vector<std::string> lines = EventLog::lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Scene variant: 77");

    EventLog::clear();
    benchmark.SetSceneVariant(0);
    ASSERT_GT(benchmark.Launch(), 0.0f);
    EXPECT_EQ(testkit::pictureOf(benchmark), testkit::referencePicture(testkit::smallSettings()));
    ASSERT_FALSE(EventLog::lines().empty());
    EXPECT_THAT(EventLog::lines().back(), ::testing::StartsWith("Mean: "));
}

TEST(Launch, OnAnotherVendorsProcessorRefusesAndChangesNothing) {
    PlatformOverride platform;
    platform.vendor("SomeOtherCPU");
    ASSERT_NE(vendorDigest(platform::cpuVendor()), expectedVendorDigest);
    QuarnBenchmark benchmark;
    EventLog::clear();
    benchmark.SetCallback(&EventLog::record);
    benchmark.SetAffinity({0});
    EXPECT_EQ(benchmark.Launch(), -1.0f);
    EXPECT_THAT(EventLog::all(), IsEmpty());
    EXPECT_FALSE(benchmark.IsRunning());
    EXPECT_EQ(benchmark.getImage().ptr(), nullptr) << "the image was touched";
    EXPECT_EQ(PlatformOverride::state().allocations, 0u) << "the driver ran";
}

// A run given up early returns -1.0, not the infinity of 0.0 seconds, sends no final progress
// and leaves the object idle, so the next Launch runs again instead of being refused.
TEST_F(LaunchTest, RunGivenUpForAnEntryOfNoGroupScoresMinusOneAndLeavesTheObjectIdle) {
    PlatformOverride platform;
    platform.topology({40, 24});
    benchmark.SetAffinity({70});
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EventLog::clear();
        EXPECT_EQ(benchmark.Launch(), -1.0f);
        EXPECT_THAT(EventLog::lines(),
                    ElementsAre("Core index 6 resolved to invalid group index 4"));
        EXPECT_THAT(EventLog::progress(), IsEmpty());
        EXPECT_FALSE(benchmark.IsRunning());
    }
}

TEST_F(LaunchTest, RunGivenUpForAFailedAllocationScoresMinusOneAndLeavesTheObjectIdle) {
    PlatformOverride platform;
    platform.failAllocation(0, true);
    benchmark.SetAffinity({0});
    EXPECT_EQ(benchmark.Launch(), -1.0f);
    EXPECT_EQ(benchmark.Launch(), -1.0f);
    EXPECT_EQ(PlatformOverride::state().allocations, 2u) << "the second Launch was refused";
    EXPECT_THAT(EventLog::all(), IsEmpty());
    EXPECT_FALSE(benchmark.IsRunning());
}

TEST_F(LaunchTest, OfTwoLaunchesThatBeginTogetherTheSecondIsRefusedAndDisturbsNothing) {
    // No processors: the run that gets going lasts until Stop.
    benchmark.SetAffinity({});
    testkit::StartLatch start(2);
    auto launch = [&] {
        start.arrive_and_wait();
        return benchmark.Launch();
    };
    std::future<float> first = std::async(std::launch::async, launch);
    std::future<float> second = std::async(std::launch::async, launch);
    using namespace std::chrono_literals;
    while (first.wait_for(1ms) != std::future_status::ready &&
           second.wait_for(1ms) != std::future_status::ready) {
    }
    const bool firstWasRefused = first.wait_for(0s) == std::future_status::ready;
    std::future<float>& refused = firstWasRefused ? first : second;
    std::future<float>& running = firstWasRefused ? second : first;
    EXPECT_EQ(refused.get(), -1.0f);
    EXPECT_EQ(running.wait_for(0s), std::future_status::timeout) << "both Launch calls returned";
    // Stop only once the run is under way: a Stop before its reset would be forgotten.
    while (!benchmark.IsRunning()) std::this_thread::sleep_for(1ms);
    EXPECT_THAT(EventLog::all(), IsEmpty()) << "the refused Launch sent something";
    benchmark.Stop();
    EXPECT_EQ(running.get(), -1.0f);
    const std::vector<std::string> lines = EventLog::lines();
    ASSERT_EQ(lines.size(), 4u) << "one report, of the one run";
    EXPECT_EQ(lines[0], "Total: 0");
    EXPECT_THAT(lines[3], MatchesRegex("Mean: -?nan"));
    EXPECT_THAT(EventLog::progress(), IsEmpty());
    EXPECT_FALSE(benchmark.IsRunning());
}

TEST_F(LaunchTest, StopDuringTheRunScoresMinusOneWithoutTheFinalProgress) {
    // Two workers: each renders at most the band it holds when the stop comes.
    const std::vector<std::uint64_t> all = testkit::addressableProcessors();
    const std::vector<std::uint64_t> processors(
        all.begin(), all.begin() + std::min<std::ptrdiff_t>(2, std::ssize(all)));
    benchmark.SetAffinity(processors);
    using StopBenchmark = testkit::StopAtFirstProgress<QuarnBenchmark, &QuarnBenchmark::Stop>;
    StopBenchmark::target = &benchmark;
    benchmark.SetCallback(&StopBenchmark::event);
    EXPECT_EQ(benchmark.Launch(), -1.0f);
    const std::vector<int> progress = EventLog::progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back(), 100);
    EXPECT_LE(progress.size(), processors.size()) << "a worker took a band after the stop";
    std::int32_t rows = 0;
    for (const WorkerRecord& worker : benchmark.LastLaunch().workers) rows += worker.rows;
    EXPECT_EQ(progress.size(), static_cast<std::size_t>(rows))
        << "a band finished around the stop was not reported";
    EXPECT_EQ(EventLog::lines().size(), processors.size() + 4)
        << "the report comes after a stop too";
    EXPECT_FALSE(benchmark.IsRunning());
}

std::mutex finalMutex;
std::vector<int> finalEvents;
std::atomic<QuarnBenchmark*> switchCallback{nullptr};

void laterCallback(std::int32_t type, std::int32_t param1, const char*) {
    std::lock_guard<std::mutex> lock(finalMutex);
    finalEvents.push_back(type == PROGRESS_EVENT ? param1 : -1);
}

// Records the run, and registers laterCallback once the report is through: the final
// progress goes to whoever is registered when Launch sends it.
void recordThenSwitch(std::int32_t type, std::int32_t param1, const char* param2) {
    EventLog::record(type, param1, param2);
    if (type == LOG_MESSAGE && std::string(param2).rfind("Mean: ", 0) == 0) {
        switchCallback.load()->SetCallback(&laterCallback);
    }
}

TEST_F(LaunchTest, WholeRunOnEveryProcessorScoresAndReportsInOrder) {
    const std::vector<std::uint64_t> processors = testkit::addressableProcessors();
    benchmark.SetAffinity(processors);
    switchCallback = &benchmark;
    benchmark.SetCallback(&recordThenSwitch);
    benchmark.Stop();  // before Launch: forgotten

    const float score = benchmark.Launch();
    ASSERT_TRUE(std::isfinite(score));
    EXPECT_GT(score, 0.0f);
    EXPECT_FALSE(benchmark.IsRunning());

    const std::vector<testkit::Event> events = EventLog::all();
    const std::size_t workers = processors.size();
    // One progress event per row, unless workers finished rows while another's event was in
    // flight: the later count then stands for them.
    std::size_t sent = 0;
    while (sent < events.size() && events[sent].type == PROGRESS_EVENT) ++sent;
    ASSERT_GE(sent, 1u);
    ASSERT_LE(sent, 480u);
    ASSERT_EQ(events.size(), sent + workers + 4);
    std::vector<int> progress;
    for (std::size_t i = 0; i < sent; ++i) {
        EXPECT_FALSE(events[i].hasText);
        progress.push_back(events[i].param1);
    }
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LT(progress.front(), 100);
    EXPECT_EQ(progress.back(), 100) << "the last row's progress never reached the host";
    int workloads = 0;
    for (std::size_t i = 0; i < workers; ++i) {
        const testkit::Event& line = events[sent + i];
        EXPECT_EQ(line.type, LOG_MESSAGE);
        // Patterns that POSIX and GoogleTest's own regular expressions (Windows) both read.
        EXPECT_THAT(line.text, MatchesRegex("Thread " + std::to_string(i) +
                                            " seconds .+ completed workloads: .+"));
        workloads += std::atoi(line.text.substr(line.text.rfind(' ') + 1).c_str());
    }
    EXPECT_EQ(workloads, 480);
    const std::string& max = events[sent + workers + 2].text;
    EXPECT_EQ(events[sent + workers].text.rfind("Total: ", 0), 0u);
    EXPECT_EQ(events[sent + workers + 1].text.rfind("Min: ", 0), 0u);
    ASSERT_EQ(max.rfind("Max: ", 0), 0u);
    EXPECT_EQ(events[sent + workers + 3].text.rfind("Mean: ", 0), 0u);
    // score = 0.125 * 640 * 480 * 4 / T with T the slowest worker's busy seconds (the Max line,
    // printed to six digits).
    const double slowest = std::strtod(max.c_str() + 5, nullptr);
    EXPECT_NEAR(score * slowest / 153600.0, 1.0, 1e-5);
    {
        std::lock_guard<std::mutex> lock(finalMutex);
        EXPECT_THAT(finalEvents, ElementsAre(100))
            << "the final progress goes to the callback of that moment";
    }

    const RgbImage& image = benchmark.getImage();
    ASSERT_EQ(image.width(), 640u);
    ASSERT_EQ(image.height(), 480u);
    EXPECT_EQ(quarn::support::sha256Hex(image.ptr(), image.byteSize()),
              Native::kReferencePictureSha256);
    std::printf("score %.1f on %zu processors, slowest worker busy %.4f s\n", score, workers,
                slowest);
}

// --- faults staged through the platform seams, on a small picture ------------------------
// After each one the object must run again and render the right picture.

using testkit::SmallBenchmark;
using namespace std::chrono_literals;

class LaunchFaultTest : public LoggedBenchmarkTest<SmallBenchmark> {
   protected:
    // A plain run once the faults are gone (every PlatformOverride has ended).
    void expectUsableAgain() {
        EventLog::clear();
        benchmark.SetCallback(&EventLog::record);
        benchmark.SetAffinity({0, 1});
        const float score = benchmark.Launch();
        EXPECT_TRUE(std::isfinite(score) && score > 0.0f) << "the next run scored " << score;
        EXPECT_TRUE(testkit::pictureOf(benchmark) ==
                    testkit::referencePicture(benchmark.getSettings()))
            << "the next run left a wrong picture";
        EXPECT_THAT(EventLog::progress(), ::testing::Contains(100));
        EXPECT_FALSE(benchmark.IsRunning());
    }

    // Launch on another thread, as a host does; the caller stops or waits for it.
    std::future<float> launchInBackground() {
        return std::async(std::launch::async, [this] { return benchmark.Launch(); });
    }

    // Waits up to a minute for `condition`; false when it never came.
    static bool eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

// Workers already run when the fault comes; Launch destroys the scene as soon as the driver
// returns, so a worker left running would use freed memory (which ASan reports).
TEST_F(LaunchFaultTest, EarlyEndAfterWorkersStartedScoresMinusOneAndStopsThem) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> entries;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"entry of no group on two groups",
         {5, 45, 70, 6},
         {"Core index 6 resolved to invalid group index 4"}},
        {"ThreadStart allocation failing mid-launch", {0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            PlatformOverride platform;
            if (c.lines.empty()) {
                platform.failAllocation(2);
            } else {
                platform.topology({40, 24});
            }
            EventLog::clear();
            benchmark.SetCallback(&EventLog::record);
            benchmark.SetAffinity(c.entries);
            EXPECT_EQ(benchmark.Launch(), -1.0f);
            EXPECT_EQ(EventLog::lines(), c.lines) << "the message, and no report";
            EXPECT_FALSE(benchmark.IsRunning());
            EXPECT_EQ(PlatformOverride::state().threads.size(), 2u)
                << "workers started before the fault";
            for (const PlatformOverride::ThreadLife& life : PlatformOverride::state().threads) {
                EXPECT_EQ(life.closes, 1);
                EXPECT_TRUE(life.endedWhenClosed) << "a worker outlived the run";
            }
            EXPECT_EQ(PlatformOverride::liveRecords(), 0)
                << "a ThreadStart record was not released";
        }
        expectUsableAgain();
    }
}

// A worker the system will not create is a failure of the run, never a score: the other
// workers finish the picture first; without any worker the run ends at once instead of
// waiting for work that nobody renders.
TEST_F(LaunchFaultTest, ThreadCreationFailingFailsTheRunWithTheSystemsReason) {
    struct Case {
        const char* what;
        std::vector<bool> fails;
        std::vector<std::uint64_t> entries;
        const char* message;
        bool pictureRendered;
    };
    const Case cases[] = {
        {"for one of three workers",
         {false, true, false},
         {0, 1, 2},
         "1 of 3 worker threads could not be started (slot 1)",
         true},
        {"for every worker",
         {true, true},
         {0, 1},
         "2 of 2 worker threads could not be started (first slot 0, last slot 1)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            PlatformOverride platform;
            platform.failThreadCreation(c.fails);
            EventLog::clear();
            benchmark.SetAffinity(c.entries);
            std::future<float> launch = launchInBackground();
            ASSERT_EQ(launch.wait_for(60s), std::future_status::ready) << "Launch never returned";
            try {
                launch.get();
                ADD_FAILURE() << "a run with workers that could not start gave a score";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code().value(), EAGAIN);
                EXPECT_THAT(e.what(), ::testing::StartsWith(c.message));
            }
            EXPECT_FALSE(benchmark.IsRunning());
            // The workers' own events only, one per band, and no final 100 % of Launch. (Two
            // workers may both read the count at 6 of 6: the last two can both say 100.)
            const std::vector<int> progress = EventLog::progress();
            EXPECT_EQ(progress.size(), c.pictureRendered ? 6u : 0u);
            if (c.pictureRendered) {
                EXPECT_EQ(progress.back(), 100);
            }
            for (std::size_t slot = 0; slot < c.entries.size(); ++slot) {
                EXPECT_EQ(benchmark.WorkerStarted(slot), c.fails[slot] ? 0 : 1) << "slot " << slot;
            }
            EXPECT_EQ(benchmark.WorkerStarted(c.entries.size()), -1);
            const std::vector<std::string> lines = EventLog::lines();
            ASSERT_EQ(lines.size(), c.entries.size() + 4) << "the report lists every slot";
            EXPECT_EQ(lines[1], "Thread 1 seconds 0 completed workloads: 0");
            if (c.pictureRendered) {
                EXPECT_TRUE(testkit::pictureOf(benchmark) ==
                            testkit::referencePicture(benchmark.getSettings()));
            }
        }
        expectUsableAgain();
    }
}

TEST_F(LaunchFaultTest, StopEndsTheCreatingOfThreadsForALongList) {
    {
        PlatformOverride platform;
        // The stop comes while the tenth thread is being created; no thread follows it.
        platform.afterEachCreation([this](std::size_t n) {
            if (n == 9) benchmark.Stop();
        });
        benchmark.SetAffinity(std::vector<std::uint64_t>(100000, 0));
        EXPECT_EQ(benchmark.Launch(), -1.0f);
        EXPECT_EQ(PlatformOverride::state().creations, 10u);
        EXPECT_EQ(benchmark.WorkerStarted(9), 1);
        EXPECT_EQ(benchmark.WorkerStarted(10), 0);
        EXPECT_EQ(benchmark.WorkerStarted(99999), 0);
        EXPECT_FALSE(benchmark.IsRunning());
    }
    expectUsableAgain();
}

// A run works from the processor list it began with, whatever SetAffinity does meanwhile.
TEST_F(LaunchFaultTest, ARunKeepsTheProcessorListItBeganWith) {
    benchmark.SetAffinity({});
    std::future<float> launch = launchInBackground();
    ASSERT_TRUE(eventually([&] { return benchmark.IsRunning(); }));
    benchmark.SetAffinity({0, 1, 2});
    EXPECT_EQ(benchmark.Affinity(), (std::vector<std::uint64_t>{0, 1, 2}));
    benchmark.Stop();
    EXPECT_EQ(launch.get(), -1.0f);
    EXPECT_EQ(EventLog::lines().size(), 4u) << "the run reported the workers of the new list";
    EXPECT_EQ(benchmark.WorkerStarted(0), -1);

    // Lists replaced and read on another thread while runs go on: no data race (tsan).
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (std::uint64_t n = 0; !done; ++n) {
            benchmark.SetAffinity(n % 2 == 0 ? std::vector<std::uint64_t>{0}
                                             : std::vector<std::uint64_t>{1, 0});
            EXPECT_FALSE(benchmark.Affinity().empty());
            std::this_thread::yield();
        }
    });
    for (int run = 0; run < 5; ++run) EXPECT_GT(benchmark.Launch(), 0.0f);
    done = true;
    changer.join();
}

// A host callback that throws: thrown on a worker thread or on the thread inside Launch, it
// stops the run, and Launch hands it to the host once the run has ended; nothing crashes.
std::atomic<std::int32_t> throwOnType{-1};

void throwingCallback(std::int32_t type, std::int32_t param1, const char* param2) {
    EventLog::record(type, param1, param2);
    if (type == throwOnType.load()) throw std::runtime_error("the host callback failed");
}

TEST_F(LaunchFaultTest, CallbackThatThrowsStopsTheRunAndTheExceptionReachesTheCaller) {
    struct Case {
        const char* what;
        std::int32_t type;
        std::size_t linesAfter;  // report lines sent
    };
    const Case cases[] = {
        {"a progress event on a worker thread", PROGRESS_EVENT, 0},
        {"a report line on the launching thread", LOG_MESSAGE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventLog::clear();
        benchmark.SetAffinity({0, 1});
        benchmark.SetCallback(&throwingCallback);
        throwOnType = c.type;
        try {
            benchmark.Launch();
            ADD_FAILURE() << "Launch returned normally";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the host callback failed");
        }
        throwOnType = -1;
        EXPECT_FALSE(benchmark.IsRunning());
        EXPECT_EQ(EventLog::lines().size(), c.linesAfter)
            << "report lines after the callback threw";
        if (c.type == PROGRESS_EVENT) {
            EXPECT_LE(EventLog::progress().size(), 2u)
                << "the run went on after the callback threw";
        }
        expectUsableAgain();
    }
}

// A host callback that takes a second over the first progress event. The other worker waits
// for it with its own event (callbackLock), IsRunning and Stop answer while it blocks, and
// Launch returns only after it has returned.
std::atomic<bool> blockNextProgress{false};
std::atomic<bool> callbackBlocked{false};
std::atomic<bool> callbackReturned{false};

void blockOnFirstProgress(std::int32_t type, std::int32_t param1, const char* param2) {
    EventLog::record(type, param1, param2);
    if (type != PROGRESS_EVENT || !blockNextProgress.exchange(false)) return;
    callbackBlocked = true;
    std::this_thread::sleep_for(1s);
    callbackBlocked = false;
    callbackReturned = true;
}

TEST_F(LaunchFaultTest, CallbackBlockingForASecond) {
    struct Case {
        const char* what;
        bool stop;
        bool waitTimesOut;
    };
    const Case cases[] = {
        {"the run completes", false, false},
        {"Stop while it blocks", true, false},
        {"Stop while it blocks, and the driver's 5000 ms wait runs out on the blocked worker", true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            PlatformOverride platform;
            if (c.waitTimesOut) platform.timeOutWaitsOf(5000);
            EventLog::clear();
            benchmark.SetAffinity({0, 1});
            benchmark.SetCallback(&blockOnFirstProgress);
            callbackReturned = false;
            blockNextProgress = true;
            std::future<float> launch = launchInBackground();
            ASSERT_TRUE(eventually([] { return callbackBlocked.load(); }))
                << "no progress event came";
            EXPECT_TRUE(benchmark.IsRunning());
            if (c.stop) benchmark.Stop();
            EXPECT_TRUE(callbackBlocked) << "IsRunning or Stop waited for the callback";
            const float score = launch.get();
            EXPECT_TRUE(callbackReturned) << "Launch returned while its callback was still running";
            const std::vector<int> progress = EventLog::progress();
            if (c.stop) {
                EXPECT_EQ(score, -1.0f);
                EXPECT_LE(progress.size(), 2u) << "a worker took a band after the stop";
                std::int32_t rows = 0;
                for (const WorkerRecord& worker : benchmark.LastLaunch().workers)
                    rows += worker.rows;
                EXPECT_EQ(progress.size(), static_cast<std::size_t>(rows))
                    << "a band finished around the stop was not reported";
                EXPECT_EQ(EventLog::all().back().type, LOG_MESSAGE)
                    << "a stopped run sent its final 100";
            } else {
                // The blocked worker's busy time holds the second: score = 0.125 * 144 / T.
                EXPECT_GT(score, 0.0f);
                EXPECT_LE(score, 0.125f * 144.0f / 1.0f);
                // Every band's own event, then the final 100.
                ASSERT_EQ(progress.size(), 7u) << "six bands and the final 100";
                EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
                EXPECT_EQ(progress[5], 100) << "the last band never reached the host";
                EXPECT_EQ(progress.back(), 100);
                EXPECT_TRUE(testkit::pictureOf(benchmark) ==
                            testkit::referencePicture(benchmark.getSettings()));
            }
            for (const PlatformOverride::ThreadLife& life : PlatformOverride::state().threads) {
                EXPECT_TRUE(life.endedWhenClosed) << "a worker outlived the run";
                if (c.waitTimesOut) {
                    EXPECT_EQ(life.waits.front(), std::make_pair(5000u, false));
                    EXPECT_EQ(life.waits.back(), std::make_pair(platform::kWaitForever, true));
                }
            }
        }
        expectUsableAgain();
    }
}

// --- the event contract, on a picture of 480 thin rows -----------------------------------

// Records every event with its thread and whether another call was in progress; a progress
// event from a worker takes kSlowCallback.
constexpr auto kSlowCallback = std::chrono::milliseconds(2);
struct ContractLog {
    struct Entry {
        std::int32_t type;
        std::int32_t param1;
        std::thread::id thread;
    };
    static inline std::mutex mutex;
    static inline std::vector<Entry> entries;
    static inline std::atomic<int> inside{0};
    static inline std::atomic<bool> overlapped{false};
    static inline std::thread::id launchThread;

    static void event(std::int32_t type, std::int32_t param1, const char*) {
        if (inside.fetch_add(1) != 0) overlapped = true;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            entries.push_back({type, param1, std::this_thread::get_id()});
        }
        if (type == PROGRESS_EVENT && std::this_thread::get_id() != launchThread)
            std::this_thread::sleep_for(kSlowCallback);
        inside.fetch_sub(1);
    }
};

// With 480 bands and no stop the workers send exactly 480 progress events, one at a time on
// their own threads; the report follows, then Launch's own 100 on its thread. The callback's
// time (each event's, once) lies in the workers' busy time, and so in the score.
TEST(LaunchContract, A480BandRunSends480WorkerProgressEventsAndTheFinal100) {
    if (!runsOnThisMachine()) GTEST_SKIP() << "this build is for another processor vendor";
    BenchmarkSettings settings = testkit::smallSettings();
    settings.width = 8;
    settings.height = 480;
    const std::vector<std::uint64_t> all = testkit::addressableProcessors();
    const std::vector<std::uint64_t> several(
        all.begin(), all.begin() + std::min<std::ptrdiff_t>(4, std::ssize(all)));
    for (const std::vector<std::uint64_t>& processors :
         {std::vector<std::uint64_t>{all[0]}, several}) {
        SCOPED_TRACE(std::to_string(processors.size()) + " workers");
        settings.affinityMasks = processors;
        testkit::SmallBenchmark benchmark(settings);
        ContractLog::entries.clear();
        ContractLog::overlapped = false;
        ContractLog::launchThread = std::this_thread::get_id();
        benchmark.SetCallback(&ContractLog::event);
        const float score = benchmark.Launch();
        ASSERT_TRUE(std::isfinite(score) && score > 0.0f) << score;
        EXPECT_FALSE(ContractLog::overlapped) << "the callback was entered twice at once";

        const std::vector<ContractLog::Entry> events = ContractLog::entries;
        const std::size_t reportLines = processors.size() + 4;
        ASSERT_EQ(events.size(), 480 + reportLines + 1);
        std::vector<int> percentages;
        for (std::size_t i = 0; i < 480; ++i) {
            EXPECT_EQ(events[i].type, PROGRESS_EVENT) << "event " << i;
            EXPECT_NE(events[i].thread, ContractLog::launchThread)
                << "worker event " << i << " came on the thread inside Launch";
            percentages.push_back(events[i].param1);
        }
        EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end())) << "progress went back";
        EXPECT_EQ(percentages.back(), 100);
        if (processors.size() == 1) {
            // One worker: event i counts exactly i + 1 bands (1, 4, 5, 479, 480 give 0, 0, 1, 99,
            // 100).
            for (std::size_t i = 0; i < 480; ++i)
                ASSERT_EQ(percentages[i], static_cast<int>((i + 1) * 100 / 480)) << "event " << i;
        }
        for (std::size_t i = 480; i < 480 + reportLines; ++i) {
            EXPECT_EQ(events[i].type, LOG_MESSAGE) << "event " << i;
            EXPECT_EQ(events[i].thread, ContractLog::launchThread);
        }
        EXPECT_EQ(events.back().type, PROGRESS_EVENT);
        EXPECT_EQ(events.back().param1, 100);
        EXPECT_EQ(events.back().thread, ContractLog::launchThread);

        // Each of the 480 callback calls lies in the busy time of exactly one worker.
        const LaunchRecord last = benchmark.LastLaunch();
        std::int64_t total = 0;
        std::int64_t longest = 0;
        for (const WorkerRecord& worker : last.workers) {
            total += worker.busyNs;
            longest = std::max(longest, worker.busyNs);
        }
        const std::int64_t callbacks =
            480 * std::chrono::duration_cast<std::chrono::nanoseconds>(kSlowCallback).count();
        EXPECT_GE(total, callbacks) << "the callback's time is missing from busy time";
        const double samples = 480.0 * 8.0;
        EXPECT_LE(score, 0.125 * samples /
                             (static_cast<double>(callbacks) / 1e9 /
                              static_cast<double>(processors.size())))
            << "the score does not hold the callback's time";
        EXPECT_FLOAT_EQ(score,
                        static_cast<float>(0.125 * samples / (static_cast<double>(longest) / 1e9)));
    }
}

}  // namespace
}  // namespace Native
