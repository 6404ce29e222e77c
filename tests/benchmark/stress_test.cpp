// Many rounds of host threads calling Launch, Stop and IsRunning on one object at random
// moments, with the callback and the processor list changed between the rounds. Every Launch
// must end in one of the documented ways, and the object must be idle and usable after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/vendor_check.h"
#include "platform/backend.h"
#include "platform/cpu_id.h"
#include "platform/processors.h"
#include "tests/testkit/addressable_processors.h"
#include "tests/testkit/platform_override.h"
#include "tests/testkit/small_benchmark.h"
#include "tests/testkit/start_latch.h"

namespace Native {
namespace {

using testkit::PlatformOverride;
using testkit::SmallBenchmark;

// Sanitizer builds run many times slower; fewer rounds there still mix every outcome.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned kDefaultRounds = 200;
#else
constexpr unsigned kDefaultRounds = 300;
#endif
constexpr std::uint32_t kDefaultSeed = 20240917;
// No single round comes anywhere near this; past it the run is taken to hang.
constexpr int kWatchdogSeconds = 90;
constexpr int kMaxLaunchers = 3;

unsigned fromEnvironment(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                            : fallback;
}

void sleepMicroseconds(std::uint32_t microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// The driver's 500 ms polls and the workers' pauses, a hundred times shorter, so a round takes
// milliseconds while keeping the order of events a real run has.
void shortSleep(std::uint32_t milliseconds) { sleepMicroseconds(milliseconds * 10); }

// Which launcher of the round the calling thread is; -1 on every other thread (workers).
thread_local int launcherSlot = -1;

// What the callbacks received in one round. Events on a Launch thread are its report lines
// and its final progress; events on other threads are the workers' progress.
struct RoundEvents {
    std::atomic<int> reportLines[kMaxLaunchers];
    std::atomic<int> finalProgress[kMaxLaunchers];
    std::atomic<int> strayLaunchEvents;
    std::atomic<int> workerProgress;
    std::atomic<int> strayWorkerEvents;
    std::atomic<int> received[2];

    void clear() {
        for (int i = 0; i < kMaxLaunchers; ++i) reportLines[i] = finalProgress[i] = 0;
        strayLaunchEvents = workerProgress = strayWorkerEvents = 0;
        received[0] = received[1] = 0;
    }
};
RoundEvents roundEvents;

template <int Which>
void recordEvent(std::int32_t type, std::int32_t param1, const char* param2) {
    RoundEvents& events = roundEvents;
    ++events.received[Which];
    const int slot = launcherSlot;
    if (slot < 0) {
        const bool progress =
            type == PROGRESS_EVENT && param1 >= 0 && param1 <= 100 && param2 == nullptr;
        ++(progress ? events.workerProgress : events.strayWorkerEvents);
    } else if (type == LOG_MESSAGE && param2 != nullptr) {
        ++events.reportLines[slot];
    } else if (type == PROGRESS_EVENT && param1 == 100 && param2 == nullptr) {
        ++events.finalProgress[slot];
    } else {
        ++events.strayLaunchEvents;
    }
}

// Index 0: no callback.
const EventCallbackFn kCallbacks[] = {nullptr, &recordEvent<0>, &recordEvent<1>};

struct Plan {
    int callback = 0;
    int launchers = 1;
    std::uint32_t launchDelay[kMaxLaunchers] = {};  // microseconds
    int stops = 0;
    std::uint32_t stopDelay[2] = {};
    std::vector<std::uint64_t> processors;
    std::uint32_t pollerSeed = 0;

    std::string describe() const {
        std::ostringstream text;
        text << "callback " << callback << ", " << launchers << " launcher(s) after";
        for (int i = 0; i < launchers; ++i) text << ' ' << launchDelay[i];
        text << " us, " << stops << " stop(s) after";
        for (int i = 0; i < stops; ++i) text << ' ' << stopDelay[i];
        text << " us, processors";
        for (std::uint64_t p : processors) text << ' ' << p;
        return text.str();
    }
};

Plan planRound(std::mt19937& random, std::uint64_t processorCount) {
    // Plain modulo rather than a distribution, whose results differ between standard libraries.
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    Plan plan;
    plan.callback = static_cast<int>(below(3));
    // Without a callback a refused Launch and a stopped one both just return -1.0, so such
    // rounds have one launcher, which cannot be refused.
    plan.launchers = plan.callback == 0 ? 1 : 1 + static_cast<int>(below(kMaxLaunchers));
    for (int i = 0; i < plan.launchers; ++i) plan.launchDelay[i] = below(3000);
    plan.stops = static_cast<int>(below(3));
    for (int i = 0; i < plan.stops; ++i) plan.stopDelay[i] = below(12000);
    const std::uint32_t workers = 1 + below(3);
    for (std::uint32_t i = 0; i < workers; ++i) {
        plan.processors.push_back(
            below(static_cast<std::uint32_t>(std::min<std::uint64_t>(processorCount, 8))));
    }
    plan.pollerSeed = static_cast<std::uint32_t>(random());
    return plan;
}

// Aborts the process with a message when the heartbeat stops, so a deadlock fails the test
// instead of hanging until the CI's time runs out.
class Watchdog {
   public:
    Watchdog(const std::atomic<unsigned>& heartbeat, std::uint32_t seed)
        : thread_([this, &heartbeat, seed] { watch(heartbeat, seed); }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

   private:
    void watch(const std::atomic<unsigned>& heartbeat, std::uint32_t seed) {
        using Clock = std::chrono::steady_clock;
        unsigned seen = heartbeat;
        Clock::time_point last = Clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; })) {
            if (heartbeat != seen) {
                seen = heartbeat;
                last = Clock::now();
            } else if (Clock::now() - last > std::chrono::seconds(kWatchdogSeconds)) {
                std::fprintf(
                    stderr,
                    "stress: round %u has not ended after %d s (seed %u): a deadlock; aborting\n",
                    seen, kWatchdogSeconds, seed);
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

struct Totals {
    int launches = 0;
    int completed = 0;
    int stopped = 0;
    int refused = 0;
    std::atomic<int> stopCalls{0};
    std::atomic<int> polls{0};
    std::atomic<int> pollsWhileRunning{0};
};

TEST(Stress, HostThreadsLaunchingStoppingAndPollingOneObject) {
    if (vendorDigest(platform::cpuVendor()) != expectedVendorDigest) {
        GTEST_SKIP() << "this build is for another processor vendor";
    }
    const unsigned rounds = fromEnvironment("QUARN_STRESS_ROUNDS", kDefaultRounds);
    const std::uint32_t seed = fromEnvironment("QUARN_STRESS_SEED", kDefaultSeed);
    std::printf("stress: seed %u (QUARN_STRESS_SEED), %u rounds (QUARN_STRESS_ROUNDS)\n", seed,
                rounds);
    std::fflush(stdout);

    PlatformOverride platformOverride;
    platform::activeBackend().sleepMilliseconds = &shortSleep;
    BenchmarkSettings settings = testkit::smallSettings();
    settings.pauseMilliseconds = 50;  // 0.5 ms with the short sleeps: time for a stop to land
    SmallBenchmark benchmark(settings);
    const std::vector<unsigned char> reference = testkit::referencePicture(settings);
    const std::uint64_t processorCount = testkit::addressableProcessorCount();
    ASSERT_GT(processorCount, 0u);

    std::mt19937 random(seed);
    Totals totals;
    std::atomic<unsigned> heartbeat{0};
    const Watchdog watchdog(heartbeat, seed);

    // The last round is a plain run: whatever came before, the object must still work.
    for (unsigned round = 0; round <= rounds && !::testing::Test::HasFailure(); ++round) {
        Plan plan = planRound(random, processorCount);
        if (round == rounds) {
            plan.callback = 1;
            plan.launchers = 1;
            plan.stops = 0;
        }
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed) + ": " +
                     plan.describe());
        roundEvents.clear();
        benchmark.SetCallback(kCallbacks[plan.callback]);
        benchmark.SetAffinity(plan.processors);

        float scores[kMaxLaunchers] = {};
        std::atomic<int> launchersLeft{plan.launchers};
        testkit::StartLatch start(plan.launchers + plan.stops + 1);
        std::vector<std::thread> threads;
        for (int i = 0; i < plan.launchers; ++i) {
            threads.emplace_back([&, i] {
                launcherSlot = i;
                start.arrive_and_wait();
                sleepMicroseconds(plan.launchDelay[i]);
                scores[i] = benchmark.Launch();
                --launchersLeft;
            });
        }
        for (int i = 0; i < plan.stops; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                sleepMicroseconds(plan.stopDelay[i]);
                benchmark.Stop();
                ++totals.stopCalls;
            });
        }
        threads.emplace_back([&] {
            std::mt19937 pauses(plan.pollerSeed);
            start.arrive_and_wait();
            while (launchersLeft > 0) {
                if (benchmark.IsRunning()) ++totals.pollsWhileRunning;
                ++totals.polls;
                sleepMicroseconds(static_cast<std::uint32_t>(pauses() % 500));
            }
        });
        for (std::thread& thread : threads) thread.join();

        EXPECT_FALSE(benchmark.IsRunning()) << "the object is not idle after every Launch returned";
        EXPECT_EQ(PlatformOverride::liveRecords(), 0) << "a ThreadStart record was not released";
        EXPECT_EQ(roundEvents.strayLaunchEvents, 0)
            << "a Launch thread sent something but its report and 100";
        EXPECT_EQ(roundEvents.strayWorkerEvents, 0) << "a worker sent something but progress";
        for (int c = 1; c <= 2; ++c) {
            if (c != plan.callback) {
                EXPECT_EQ(roundEvents.received[c - 1], 0)
                    << "events went to a callback not registered";
            }
        }

        const int reportLength = static_cast<int>(plan.processors.size()) + 4;
        int completedHere = 0;
        for (int i = 0; i < plan.launchers; ++i) {
            SCOPED_TRACE("launcher " + std::to_string(i));
            const float score = scores[i];
            const int lines = roundEvents.reportLines[i];
            const int finals = roundEvents.finalProgress[i];
            ++totals.launches;
            if (std::isfinite(score) && score > 0.0f) {
                ++completedHere;
                ++totals.completed;
                if (plan.callback != 0) {
                    EXPECT_EQ(lines, reportLength) << "a completed run's report";
                    EXPECT_EQ(finals, 1) << "a completed run's final 100 %";
                }
            } else if (score == -1.0f && plan.callback != 0 && lines == 0) {
                // Refused: another Launch of the round held the run; it sent nothing.
                ++totals.refused;
                EXPECT_GT(plan.launchers, 1) << "a lone Launch was refused";
                EXPECT_EQ(finals, 0);
            } else if (score == -1.0f) {
                ++totals.stopped;
                EXPECT_GT(plan.stops, 0) << "a run that nobody stopped returned -1.0";
                EXPECT_EQ(finals, 0) << "a stopped run sent the final 100 %";
                if (plan.callback != 0) {
                    EXPECT_EQ(lines, reportLength) << "a stopped run's report";
                }
            } else {
                ADD_FAILURE() << "Launch returned " << score;
            }
        }
        if (plan.stops == 0) {
            EXPECT_GT(completedHere, 0) << "no run of an unstopped round completed";
        }
        if (completedHere > 0) {
            EXPECT_TRUE(testkit::pictureOf(benchmark) == reference)
                << "a completed run left a wrong picture";
        }
        ++heartbeat;
    }

    for (const PlatformOverride::ThreadLife& life : PlatformOverride::state().threads) {
        EXPECT_EQ(life.closes, 1) << "a worker's handle was not closed exactly once";
        EXPECT_TRUE(life.endedWhenClosed) << "a worker outlived its run";
    }
    std::printf(
        "stress: seed %u, %u rounds, %d Launch calls: %d completed, %d stopped, %d refused as "
        "overlapping; %d Stop calls, %d IsRunning polls (%d during a run), %zu worker threads\n",
        seed, rounds + 1, totals.launches, totals.completed, totals.stopped, totals.refused,
        totals.stopCalls.load(), totals.polls.load(), totals.pollsWhileRunning.load(),
        PlatformOverride::state().threads.size());
    EXPECT_GT(totals.completed, 0);
}

}  // namespace
}  // namespace Native
