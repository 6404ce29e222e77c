/*
 * Drives one benchmark of the quarn library through its C interface and turns what comes back into
 * a LaunchOutcome. A session holds the library handle from constructor to destructor. The event
 * callback carries no session pointer, so progress and log lines pass through variables of this
 * file. run() clears the log, points the callback at the caller's display, launches, then parses
 * the collected lines and decides how the run ended. Since all sessions share those variables, two
 * runs must not overlap.
 */
#include "cli/benchmark_session.h"

#include <quarn/quarn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

#include "cli/progress.h"

namespace quarn::cli {

namespace {

// Where the running session's events go. The callback is entered by one thread at a time
// (the library serialises it) but from different threads, so the hand-over is atomic.
std::atomic<ProgressDisplay*> gProgress{nullptr};
std::mutex gLogMutex;
// Filled by onEvent and read by run(), both under gLogMutex; the lines of one run stay until the
// next run clears them.
std::vector<std::string> gLogLines;

void onEvent(std::int32_t type, std::int32_t param1, const char* param2) {
    if (type == QUARN_PROGRESS_EVENT) {
        if (ProgressDisplay* progress = gProgress.load()) progress->update(param1);
    } else if (type == QUARN_LOG_MESSAGE && param2 != nullptr) {
        const std::lock_guard<std::mutex> lock(gLogMutex);
        gLogLines.emplace_back(param2);
    }
}

std::string libraryError(const char* what) {
    std::string message = std::string(what) + ": " + quarn_last_error_message();
    if (const std::int32_t code = quarn_last_error_code(); code != 0) {
        message += " (system error " + std::to_string(code) + ")";
    }
    return message;
}

}  // namespace

BenchmarkSession::BenchmarkSession() {
    if (quarn_create(&benchmark_) != QUARN_OK || benchmark_ == nullptr) {
        throw std::runtime_error(libraryError("cannot create the benchmark"));
    }
    if (quarn_set_callback(benchmark_, onEvent) != QUARN_OK) {
        // A constructor that throws gets no destructor call, so the handle is released here. The
        // message is built first, before another library call can touch the error state.
        const std::string message = libraryError("cannot register the event callback");
        quarn_destroy(benchmark_);
        throw std::runtime_error(message);
    }
}

BenchmarkSession::~BenchmarkSession() { quarn_destroy(benchmark_); }

LaunchOutcome BenchmarkSession::run(const std::vector<std::uint64_t>& processors,
                                    ProgressDisplay& progress,
                                    const std::atomic<bool>& stopRequested) {
    LaunchOutcome outcome;
    if (quarn_set_affinity(benchmark_, processors.data(), processors.size()) != QUARN_OK) {
        outcome.error = libraryError("cannot hand the processor list to the library");
        return outcome;
    }
    {
        const std::lock_guard<std::mutex> lock(gLogMutex);
        gLogLines.clear();
    }
    // Set only around the launch: an event that arrives outside it finds null and does not reach a
    // display that may be gone.
    gProgress.store(&progress);
    const auto start = std::chrono::steady_clock::now();
    // A launch that returns QUARN_OK without writing a score leaves this negative value and so
    // counts as refused.
    float score = -1.0f;
    const quarn_status status = quarn_launch(benchmark_, &score);
    outcome.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gProgress.store(nullptr);
    {
        const std::lock_guard<std::mutex> lock(gLogMutex);
        outcome.report = parseRunReport(gLogLines);
    }

    outcome.score = score;
    if (status != QUARN_OK) {
        outcome.error = libraryError("the run failed");
        outcome.end = LaunchOutcome::End::failed;
        for (std::uint32_t slot = 0; slot < processors.size(); ++slot) {
            if (quarn_worker_started(benchmark_, slot) == 0) outcome.slotsNotStarted.push_back(slot);
        }
        // One work item is one row: the report's workloads add up to the rows rendered.
        std::uint64_t rowsRendered = 0;
        // A negative workload counts as 0, since the cast to unsigned would turn -1 into a huge
        // number and spoil the sum.
        for (const WorkerLine& line : outcome.report.workers) {
            rowsRendered += static_cast<std::uint64_t>(std::max<std::int64_t>(line.workloads, 0));
        }
        // The picture can be whole despite the failure if the other workers took over the rows of
        // a slot that never started: at a height of 1080, workloads of 600 and 480 beside one
        // unstarted slot give true.
        outcome.pictureComplete = !outcome.slotsNotStarted.empty() && !stopRequested.load() &&
                                  height() > 0 && rowsRendered == height();
    } else if (stopRequested.load()) {
        // Asked before the score is looked at, so that a stopped run is not taken for a refused or
        // incomplete one.
        outcome.end = LaunchOutcome::End::stopped;
    } else if (score < 0.0f) {
        outcome.end = LaunchOutcome::End::refused;
    } else if (outcome.report.workers.size() != processors.size() || !(score < 1.0e30f)) {
        // A report that lacks workers, or an infinite score, means the library gave up on
        // part of the run; what it said about it is in the report's other lines.
        outcome.end = LaunchOutcome::End::failed;
        outcome.error = outcome.report.otherLines.empty() ? "the library did not run every worker"
                                                          : outcome.report.otherLines.front();
    } else {
        outcome.end = LaunchOutcome::End::completed;
    }
    return outcome;
}

void BenchmarkSession::stop() { quarn_stop(benchmark_); }

void BenchmarkSession::recordRowOwners(bool on) {
    if (quarn_record_row_owners(benchmark_, on ? 1 : 0) != QUARN_OK) {
        throw std::runtime_error(libraryError("cannot turn the row attribution on"));
    }
}

std::vector<std::int32_t> BenchmarkSession::rowOwners() const {
    std::vector<std::int32_t> owners(static_cast<std::size_t>(height()));
    for (std::size_t row = 0; row < owners.size(); ++row) {
        owners[row] = quarn_row_owner(benchmark_, row);
    }
    return owners;
}

const unsigned char* BenchmarkSession::pixels() const { return quarn_image_ptr(benchmark_); }
std::uint64_t BenchmarkSession::width() const { return quarn_image_width(benchmark_); }
std::uint64_t BenchmarkSession::height() const { return quarn_image_height(benchmark_); }

}  // namespace quarn::cli
