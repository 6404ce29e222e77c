// The outcomes of quarn_get_run_report that a real machine does not give at will, staged
// through the platform seams, and the ones a stop gives; all through the C interface.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "quarn/quarn.h"
#include "tests/testkit/platform_override.h"

namespace Native {
namespace {

using testkit::PlatformOverride;

quarn_run_report reportOf(quarn_benchmark* benchmark) {
    quarn_run_report report{};
    report.size = sizeof report;
    EXPECT_EQ(quarn_get_run_report(benchmark, &report, nullptr, 0), QUARN_OK);
    return report;
}

struct Handle {
    quarn_benchmark* benchmark = nullptr;
    Handle() { EXPECT_EQ(quarn_create(&benchmark), QUARN_OK); }
    ~Handle() { quarn_destroy(benchmark); }
};

// The lines a handler received, and the context pointer it was given each time.
struct Seen {
    std::vector<std::string> lines;
    bool wrongContext = false;
};
Seen* gExpected = nullptr;
void remember(void* user, std::int32_t type, std::int32_t, const char* text) {
    auto* seen = static_cast<Seen*>(user);
    if (seen != gExpected) {
        if (gExpected != nullptr) gExpected->wrongContext = true;
        return;
    }
    if (type == QUARN_LOG_MESSAGE && text != nullptr) seen->lines.emplace_back(text);
}

TEST(RunReport, RefusedForTheVendorGaveUpAndFailedToStartWorkers) {
    PlatformOverride platform;
    const Handle h;
    Seen seen;
    gExpected = &seen;
    ASSERT_EQ(quarn_set_event_handler(h.benchmark, remember, &seen), QUARN_OK);
    float score = 0.0f;

    // Another vendor: refused before anything runs.
    platform.vendor("SomeOtherCPU");
    EXPECT_EQ(quarn_launch(h.benchmark, &score), QUARN_OK);
    quarn_run_report r = reportOf(h.benchmark);
    EXPECT_EQ(r.outcome, QUARN_OUTCOME_REFUSED_VENDOR);
    EXPECT_EQ(r.workers, 0u);
    EXPECT_EQ(r.score, -1.0f);
    platform::activeBackend().cpuVendor = platform::systemBackend().cpuVendor;

    // An entry beyond every group: the library gives up and says why, in the report too.
    platform.topology({2, 2});
    const std::uint64_t beyond[] = {0, 9};
    ASSERT_EQ(quarn_set_affinity(h.benchmark, beyond, 2), QUARN_OK);
    EXPECT_EQ(quarn_launch(h.benchmark, &score), QUARN_OK);
    r = reportOf(h.benchmark);
    EXPECT_EQ(r.outcome, QUARN_OUTCOME_GAVE_UP);
    EXPECT_STREQ(r.message, "Core index 5 resolved to invalid group index 4");
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_EQ(seen.lines[0], r.message) << "the handler got the same message";
    EXPECT_FALSE(seen.wrongContext);

    // No thread can be created: a failure, with the system's status.
    platform.topology({2});
    platform.failThreadCreation({true}, true);
    const std::uint64_t one[] = {0};
    ASSERT_EQ(quarn_set_affinity(h.benchmark, one, 1), QUARN_OK);
    EXPECT_EQ(quarn_launch(h.benchmark, &score), QUARN_ERROR_SYSTEM);
    quarn_worker_report worker{};
    r = quarn_run_report{};
    r.size = sizeof r;
    ASSERT_EQ(quarn_get_run_report(h.benchmark, &r, &worker, 1), QUARN_OK);
    EXPECT_EQ(r.outcome, QUARN_OUTCOME_FAILED);
    EXPECT_EQ(r.status, QUARN_ERROR_SYSTEM);
    EXPECT_NE(r.system_error, 0);
    EXPECT_NE(std::string(r.message).find("1 of 1 worker threads could not be started"),
              std::string::npos)
        << r.message;
    EXPECT_EQ(r.workers, 1u);
    EXPECT_EQ(r.workers_started, 0u);
    EXPECT_EQ(worker.started, 0);
    gExpected = nullptr;
}

TEST(RunReport, AStoppedRunAndALaunchThatOverlapsIt) {
    const Handle h;
    if (std::strcmp(quarn_cpu_vendor(), quarn_expected_vendor()) != 0)
        GTEST_SKIP() << "another vendor";
    // No processors: the run idles until it is stopped.
    float first = 0.0f;
    quarn_status firstStatus = QUARN_ERROR_OTHER;
    std::thread launch([&] { firstStatus = quarn_launch(h.benchmark, &first); });
    int running = 0;
    for (int i = 0; i < 1000 && running == 0; ++i) {
        quarn_is_running(h.benchmark, &running);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(running, 1);
    EXPECT_EQ(reportOf(h.benchmark).outcome, QUARN_OUTCOME_NONE)
        << "a run in progress was reported";
    float second = 0.0f;
    EXPECT_EQ(quarn_launch(h.benchmark, &second), QUARN_OK);
    EXPECT_EQ(second, -1.0f);
    EXPECT_EQ(reportOf(h.benchmark).outcome, QUARN_OUTCOME_REFUSED_RUN_IN_PROGRESS);
    // Repeated until the run has ended: a stop in the first microseconds may be forgotten.
    while (running == 1) {
        quarn_stop(h.benchmark);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        quarn_is_running(h.benchmark, &running);
    }
    launch.join();
    EXPECT_EQ(firstStatus, QUARN_OK);
    EXPECT_EQ(first, -1.0f);
    EXPECT_EQ(reportOf(h.benchmark).outcome, QUARN_OUTCOME_STOPPED);
}

TEST(RunReport, ArgumentsAreChecked) {
    const Handle h;
    quarn_run_report r{};
    r.size = sizeof r - 1;
    EXPECT_EQ(quarn_get_run_report(h.benchmark, &r, nullptr, 0), QUARN_ERROR_INVALID_ARGUMENT);
    r.size = sizeof r;
    EXPECT_EQ(quarn_get_run_report(nullptr, &r, nullptr, 0), QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quarn_get_run_report(h.benchmark, nullptr, nullptr, 0), QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quarn_get_run_report(h.benchmark, &r, nullptr, 1), QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quarn_set_event_handler(nullptr, remember, nullptr), QUARN_ERROR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace Native
