// The outcomes of quarn_get_run_report that a real machine does not give at will, staged
// through the platform seams, and the ones a stop gives; all through the C interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
    EXPECT_EQ(quarn_get_run_report(benchmark, &report, nullptr, 0, 0), QUARN_OK);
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
    ASSERT_EQ(quarn_get_run_report(h.benchmark, &r, &worker, sizeof worker, 1), QUARN_OK);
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
    if (std::strcmp(quarn_get_cpu_vendor(), quarn_get_expected_vendor()) != 0)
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
    EXPECT_EQ(quarn_get_run_report(h.benchmark, &r, nullptr, 0, 0), QUARN_ERROR_INVALID_ARGUMENT);
    r.size = sizeof r;
    EXPECT_EQ(quarn_get_run_report(nullptr, &r, nullptr, 0, 0), QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quarn_get_run_report(h.benchmark, nullptr, nullptr, 0, 0),
              QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quarn_get_run_report(h.benchmark, &r, nullptr, sizeof(quarn_worker_report), 1),
              QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quarn_set_event_handler(nullptr, remember, nullptr), QUARN_ERROR_INVALID_ARGUMENT);
}

// Hosts built against another form of the structs than the library's: an older form is one of
// at least the *_MIN_SIZE bytes, of which exactly that many are written; a newer, larger one
// gets the library's fields and zeros beyond them. Either way no byte past the caller's size
// changes, and worker elements are stepped through by the caller's element size.
constexpr unsigned char kUntouched = 0xAB;

template <typename Struct>
struct Padded {
    static constexpr std::size_t kRoom = sizeof(Struct) + 64;
    alignas(Struct) unsigned char bytes[kRoom + 32];
    explicit Padded(std::size_t size) {
        std::memset(bytes, kUntouched, sizeof bytes);
        std::memcpy(bytes, &size, sizeof size);
    }
    Struct* get() { return reinterpret_cast<Struct*>(bytes); }
    bool untouchedFrom(std::size_t offset) const {
        for (std::size_t i = offset; i < sizeof bytes; ++i)
            if (bytes[i] != kUntouched) return false;
        return true;
    }
    bool zeroBetween(std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < to; ++i)
            if (bytes[i] != 0) return false;
        return true;
    }
};

std::atomic<int> rowsDone{0};
void countRows(void*, std::int32_t type, std::int32_t param1, const char*) {
    if (type == QUARN_PROGRESS_EVENT && param1 < 100) ++rowsDone;
}

TEST(StructForms, OlderAndNewerHostsGetTheirOwnFormFilled) {
    const Handle h;
    // A run stopped after its first row, so that the report has a worker with figures.
    const std::uint64_t one[1] = {0};
    ASSERT_EQ(quarn_set_affinity(h.benchmark, one, 1), QUARN_OK);
    ASSERT_EQ(quarn_set_row_pause(h.benchmark, QUARN_MAX_ROW_PAUSE_MILLISECONDS), QUARN_OK);
    ASSERT_EQ(quarn_set_event_handler(h.benchmark, countRows, nullptr), QUARN_OK);
    rowsDone = 0;
    float score = 0.0f;
    std::thread launch([&] { quarn_launch(h.benchmark, &score); });
    for (int i = 0; i < 1000 && rowsDone == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    quarn_stop(h.benchmark);
    launch.join();
    const quarn_run_report full = reportOf(h.benchmark);
    ASSERT_EQ(full.workers, 1u);
    ASSERT_EQ(full.outcome, QUARN_OUTCOME_STOPPED);

    const struct {
        const char* host;
        std::size_t size;
    } forms[] = {
        {"as old as it gets", QUARN_RUN_REPORT_MIN_SIZE},
        {"this header's", sizeof(quarn_run_report)},
        {"newer, 64 bytes larger", sizeof(quarn_run_report) + 64},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.host);
        Padded<quarn_run_report> report(form.size);
        Padded<quarn_worker_report> workers(0);  // two elements of a larger, newer form
        const std::size_t element = sizeof(quarn_worker_report) + 16;
        ASSERT_EQ(quarn_get_run_report(h.benchmark, report.get(), workers.get(), element, 2),
                  QUARN_OK);
        EXPECT_EQ(report.get()->size, form.size) << "the caller's size was overwritten";
        EXPECT_EQ(report.get()->outcome, QUARN_OUTCOME_STOPPED);
        EXPECT_EQ(report.get()->rows, full.rows);
        EXPECT_STREQ(report.get()->message, full.message);
        EXPECT_TRUE(report.zeroBetween(sizeof(quarn_run_report), form.size))
            << "a newer host's fields were not zeroed";
        EXPECT_TRUE(report.untouchedFrom(std::max(form.size, sizeof(quarn_run_report))))
            << "bytes past the caller's struct changed";
        const quarn_worker_report* first = workers.get();
        EXPECT_EQ(first->processor, 0u);
        EXPECT_EQ(first->rows, 1);
        EXPECT_EQ(first->started, 1);
        EXPECT_TRUE(workers.zeroBetween(sizeof(quarn_worker_report), element))
            << "a newer element's fields were not zeroed";
        // One worker: the second element is the caller's and stays as it was.
        EXPECT_TRUE(workers.untouchedFrom(element))
            << "the array was not stepped by its element size";
    }

    // Smaller than the first forms: refused, nothing written.
    Padded<quarn_run_report> tooSmall(QUARN_RUN_REPORT_MIN_SIZE - 8);
    EXPECT_EQ(quarn_get_run_report(h.benchmark, tooSmall.get(), nullptr, 0, 0),
              QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(tooSmall.untouchedFrom(sizeof(std::size_t)));
    quarn_worker_report worker{};
    quarn_run_report r{};
    r.size = sizeof r;
    EXPECT_EQ(quarn_get_run_report(h.benchmark, &r, &worker, QUARN_WORKER_REPORT_MIN_SIZE - 1, 1),
              QUARN_ERROR_INVALID_ARGUMENT);

    // The verdict the same way, on a picture of one pixel.
    const unsigned char pixel[3] = {1, 2, 3};
    for (const std::size_t size :
         {std::size_t{QUARN_PICTURE_VERDICT_MIN_SIZE}, sizeof(quarn_picture_verdict) + 64}) {
        SCOPED_TRACE(size);
        Padded<quarn_picture_verdict> verdict(size);
        ASSERT_EQ(quarn_verify_pixels(pixel, 1, 1, verdict.get(), nullptr, 0), QUARN_OK);
        EXPECT_EQ(verdict.get()->size, size);
        EXPECT_EQ(verdict.get()->width, 1u);
        EXPECT_EQ(verdict.get()->size_matches, 0);
        EXPECT_EQ(std::strlen(verdict.get()->sha256), 64u);
        EXPECT_TRUE(verdict.zeroBetween(sizeof(quarn_picture_verdict), size));
        EXPECT_TRUE(verdict.untouchedFrom(std::max(size, sizeof(quarn_picture_verdict))));
    }
    Padded<quarn_picture_verdict> smallVerdict(QUARN_PICTURE_VERDICT_MIN_SIZE - 1);
    EXPECT_EQ(quarn_verify_pixels(pixel, 1, 1, smallVerdict.get(), nullptr, 0),
              QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(smallVerdict.untouchedFrom(sizeof(std::size_t)));
}

TEST(StructForms, TheVersionMacrosAgreeWithTheLibrary) {
    const std::string expected = std::to_string(QUARN_VERSION_MAJOR) + "." +
                                 std::to_string(QUARN_VERSION_MINOR) + "." +
                                 std::to_string(QUARN_VERSION_PATCH);
    EXPECT_EQ(expected, quarn_get_version());
    EXPECT_EQ(QUARN_VERSION,
              QUARN_VERSION_MAJOR * 10000 + QUARN_VERSION_MINOR * 100 + QUARN_VERSION_PATCH);
}

}  // namespace
}  // namespace Native
