#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cli/modes/run_report.h"

struct quarn_benchmark;

namespace quarn::cli {

class ProgressDisplay;

// How one call of the library's Launch ended.
struct LaunchOutcome {
    enum class End { completed, stopped, refused, failed };
    End end = End::failed;
    bool refusedForVendor = false;  // refused: because of the processor's vendor
    float score = -1.0f;
    double wallSeconds = 0.0;  // from just before Launch to its return
    RunReport report;          // the library's run report, in full precision
    std::string error;         // for failed, and refused other than for the vendor: why
    // For failed: the worker slots that had no thread (the system refused to create it),
    // in slot order. When some of the workers did start and the run was not stopped, they
    // rendered the whole picture, which is then worth checking.
    std::vector<std::uint32_t> slotsNotStarted;
    bool pictureComplete = false;
};

// One benchmark object of the library, driven through its C interface; its events come to
// the session through the handler's context pointer, so sessions are independent.
class BenchmarkSession {
   public:
    BenchmarkSession();  // throws std::runtime_error when the library cannot create one
    ~BenchmarkSession();
    BenchmarkSession(const BenchmarkSession&) = delete;
    BenchmarkSession& operator=(const BenchmarkSession&) = delete;

    // Runs once with one worker per entry of `processors`, showing progress on `progress`.
    // Blocks until the run is over. `stopRequested` marks the run as stopped even when
    // the library finished it anyway (the stop came too late or too early for it).
    LaunchOutcome run(const std::vector<std::uint64_t>& processors, ProgressDisplay& progress,
                      const std::atomic<bool>& stopRequested);

    // Asks a run in progress to end. Any thread.
    void stop();

    // Waits until every row of the run in progress (or the last one) has been rendered, or
    // `limit` has passed; true when they have. The library notices the end of a run only at
    // its next poll, so the rows are done some time before run() returns. Any thread.
    bool waitForAllRows(std::chrono::milliseconds limit);
    // Waits until the run in progress (or the last one) has reported `percent` % of its rows
    // done, or ended, or `limit` has passed; true when it has. Any thread.
    bool waitForProgress(std::int32_t percent, std::chrono::milliseconds limit);
    // Marks the rows as not done, for a run about to be started on another thread: a wait
    // from now on is for that run.
    void expectRun();
    // When every row of the last run was done (or, for a run that did not render them all,
    // when it ended). Between runs only.
    std::chrono::steady_clock::time_point allRowsTime();

    // Turns the library's note of which worker rendered each row on or off for later runs.
    void recordRowOwners(bool on);
    // The pause each worker takes after a row, for later runs: the library's 50 ms unless
    // changed; the stability test sets 0 to keep every processor fully loaded.
    void setRowPause(std::uint32_t milliseconds);
    // The scene variant of later runs (0: the pinned scene, the default).
    void setSceneVariant(std::uint64_t variant);
    // Which worker slot renders each row of later runs (-1: nobody); empty: the workers share
    // the rows, the default.
    void setRowPlan(const std::vector<std::int32_t>& plan);
    // The instruction-set form of later runs: an index of the library's list of forms, or
    // QUARN_INSTRUCTION_SET_PROCESS for the process's form, the default.
    void setInstructionSet(std::uint32_t index);
    // The worker slot per row of the last run (-1 where none is noted). Between runs only.
    std::vector<std::int32_t> rowOwners() const;

    // The picture of the last run (3 bytes a pixel, blue, green, red). Between runs only.
    const unsigned char* pixels() const;
    std::uint64_t width() const;
    std::uint64_t height() const;

   private:
    static void onEvent(void* user, std::int32_t type, std::int32_t param1, const char* param2);

    quarn_benchmark* benchmark_ = nullptr;
    // Where the running launch's progress goes; the callback comes from worker threads.
    std::atomic<ProgressDisplay*> progress_{nullptr};
    std::mutex rowsMutex_;  // guards allRows_
    std::condition_variable rowsDone_;
    bool allRows_ = false;
    std::int32_t percent_ = 0;  // guarded by rowsMutex_: the run's last progress
    // The progress from which on a waiter is told of every event (a waitForProgress below 100).
    std::atomic<std::int32_t> notifyFrom_{100};
    std::chrono::steady_clock::time_point allRowsAt_;  // guarded by rowsMutex_
};

}  // namespace quarn::cli
