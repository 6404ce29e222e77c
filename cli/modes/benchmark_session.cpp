/*
 * Owns one library benchmark handle and turns its status codes, events and run report into
 * exceptions, waits and a LaunchOutcome. run() blocks in quarn_launch while onEvent passes
 * progress to the display and updates the row state that the wait methods, on other threads, sleep
 * on. That state is shared under rowsMutex_ and signalled through rowsDone_. The setters act on
 * later runs, so they belong before run(), while the picture and the row owners are read after it.
 */
#include "cli/modes/benchmark_session.h"

#include <quarn/quarn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

#include "cli/console/progress.h"

namespace quarn::cli {

namespace {

// Reads the library's last error, so it has to be called right after the failing call, before
// another library call can replace that error. A system code of 0 is left out of the text.
std::string libraryError(const char* what) {
    std::string message = std::string(what) + ": " + quarn_get_last_error_message();
    if (const std::int32_t code = quarn_get_last_error_code(); code != 0) {
        message += " (system error " + std::to_string(code) + ")";
    }
    return message;
}

}  // namespace

BenchmarkSession::BenchmarkSession() {
    if (quarn_create(&benchmark_) != QUARN_OK || benchmark_ == nullptr) {
        throw std::runtime_error(libraryError("cannot create the benchmark"));
    }
    // Registers this object's address as the event context, which is why the session can be
    // neither copied nor assigned. When a constructor throws, the destructor does not run, so the
    // handle is destroyed here, after the error text has been fetched.
    if (quarn_set_event_handler(benchmark_, &BenchmarkSession::onEvent, this) != QUARN_OK) {
        const std::string message = libraryError("cannot register the event callback");
        quarn_destroy(benchmark_);
        throw std::runtime_error(message);
    }
}

BenchmarkSession::~BenchmarkSession() { quarn_destroy(benchmark_); }

// The report comes as data after the run (quarn_get_run_report): only progress is shown from
// the events. The library calls this from one thread at a time, but from different ones.
void BenchmarkSession::onEvent(void* user, std::int32_t type, std::int32_t param1, const char*) {
    auto* session = static_cast<BenchmarkSession*>(user);
    if (type == QUARN_PROGRESS_EVENT) {
        // Loaded once, so that the pointer tested is the pointer used. It is null outside
        // quarn_launch, and an event arriving then reaches no display.
        if (ProgressDisplay* progress = session->progress_.load()) progress->update(param1);
        // Events below the threshold skip the lock and the wake-up. With the initial threshold of
        // 100 no value passes both tests; after waitForProgress(30), 29 is ignored while 30 is
        // stored and wakes the waiters.
        if (param1 >= session->notifyFrom_.load() && param1 < 100) {
            {
                const std::lock_guard<std::mutex> lock(session->rowsMutex_);
                session->percent_ = param1;
            }
            session->rowsDone_.notify_all();
        }
        if (param1 >= 100) {
            {
                const std::lock_guard<std::mutex> lock(session->rowsMutex_);
                // Only the first event at 100 sets the time, so a repeated one cannot move the
                // moment the rows were done.
                if (!session->allRows_) session->allRowsAt_ = std::chrono::steady_clock::now();
                session->allRows_ = true;
            }
            session->rowsDone_.notify_all();
        }
    }
}

// The report's outcome, not the status of quarn_launch, decides how the run ended; the status only
// supplies an error text. Both early returns leave the end at its default, failed, with the error
// filled in.
LaunchOutcome BenchmarkSession::run(const std::vector<std::uint64_t>& processors,
                                    ProgressDisplay& progress,
                                    const std::atomic<bool>& stopRequested) {
    LaunchOutcome outcome;
    if (quarn_set_affinity(benchmark_, processors.data(), processors.size()) != QUARN_OK) {
        outcome.error = libraryError("cannot hand the processor list to the library");
        return outcome;
    }
    progress_.store(&progress);
    {
        const std::lock_guard<std::mutex> lock(rowsMutex_);
        // Clears what the previous run left, or a wait during this run would return at once. The
        // time in allRowsAt_ stays until the rows are done or the run ends.
        allRows_ = false;
        percent_ = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    float score = -1.0f;
    const quarn_status status = quarn_launch(benchmark_, &score);
    outcome.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The display belongs to the caller, so the session lets go of it as soon as the launch is
    // over.
    progress_.store(nullptr);
    {
        // However the run ended, nobody waits for its rows any more.
        const std::lock_guard<std::mutex> lock(rowsMutex_);
        // A run that never reported 100 gets its end as the time. One that did keeps the earlier
        // time from onEvent.
        if (!allRows_) allRowsAt_ = std::chrono::steady_clock::now();
        allRows_ = true;
    }
    rowsDone_.notify_all();
    // Fetched before the report is requested, since that is another library call and could change
    // the last error.
    const std::string launchError = status != QUARN_OK ? libraryError("the run failed") : "";

    quarn_run_report report{};
    // The structure states its own size before the call, and the size of one worker entry is
    // passed separately, so the library is told both layouts.
    report.size = sizeof report;
    std::vector<quarn_worker_report> workers(processors.size());
    if (quarn_get_run_report(benchmark_, &report, workers.data(), sizeof(quarn_worker_report),
                             workers.size()) != QUARN_OK) {
        outcome.error = libraryError("cannot read the run report");
        return outcome;
    }
    outcome.report = runReportFrom(report, workers);
    outcome.score = score;
    switch (report.outcome) {
        case QUARN_OUTCOME_COMPLETED:
            // A stop that came too late for the library still ends the command's run.
            outcome.end =
                stopRequested.load() ? LaunchOutcome::End::stopped : LaunchOutcome::End::completed;
            break;
        case QUARN_OUTCOME_STOPPED:
            outcome.end = LaunchOutcome::End::stopped;
            break;
        // No error text is set here; the flag tells the caller to word the refusal itself.
        case QUARN_OUTCOME_REFUSED_VENDOR:
            outcome.end = LaunchOutcome::End::refused;
            outcome.refusedForVendor = true;
            break;
        case QUARN_OUTCOME_REFUSED_RUN_IN_PROGRESS:
            outcome.end = LaunchOutcome::End::refused;
            outcome.error = "the library refused the run: this benchmark object is already running";
            break;
        case QUARN_OUTCOME_GAVE_UP:
            outcome.end =
                stopRequested.load() ? LaunchOutcome::End::stopped : LaunchOutcome::End::failed;
            outcome.error = std::string("the library gave the run up: ") + report.message;
            break;
        case QUARN_OUTCOME_FAILED:
        case QUARN_OUTCOME_NONE:
        default: {
            outcome.end = LaunchOutcome::End::failed;
            outcome.error = !launchError.empty() ? launchError : libraryError("the run failed");
            // A position in the worker list serves as the slot number: if only the third of four
            // workers has no thread, the list becomes 2.
            for (std::uint32_t slot = 0; slot < outcome.report.workers.size(); ++slot) {
                if (!outcome.report.workers[slot].started) outcome.slotsNotStarted.push_back(slot);
            }
            // When some of the workers did start and the run was not stopped, they rendered
            // the whole picture, which is then worth checking.
            outcome.pictureComplete = !outcome.slotsNotStarted.empty() && !stopRequested.load() &&
                                      height() > 0 && report.rows == height();
            break;
        }
    }
    return outcome;
}

// Takes no lock and touches no session state, so it can be called while run() is blocked on
// another thread.
void BenchmarkSession::stop() { quarn_stop(benchmark_); }

// Call it before the other thread is started. Otherwise a wait that gets in ahead of run() would
// still find the previous run marked as done and return immediately.
void BenchmarkSession::expectRun() {
    const std::lock_guard<std::mutex> lock(rowsMutex_);
    allRows_ = false;
    percent_ = 0;
}

// The threshold is set before the wait begins, so that onEvent starts recording from this
// percentage on. It stays in force for later runs until another call changes it.
bool BenchmarkSession::waitForProgress(std::int32_t percent, std::chrono::milliseconds limit) {
    notifyFrom_.store(percent);
    std::unique_lock<std::mutex> lock(rowsMutex_);
    // The condition is tested before sleeping and after each wake-up, so progress already recorded
    // returns true at once. allRows_ covers 100 and runs that ended early, as percent_ never holds
    // 100.
    return rowsDone_.wait_for(lock, limit, [&] { return allRows_ || percent_ >= percent; });
}

std::chrono::steady_clock::time_point BenchmarkSession::allRowsTime() {
    const std::lock_guard<std::mutex> lock(rowsMutex_);
    return allRowsAt_;
}

bool BenchmarkSession::waitForAllRows(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(rowsMutex_);
    return rowsDone_.wait_for(lock, limit, [this] { return allRows_; });
}

void BenchmarkSession::recordRowOwners(bool on) {
    if (quarn_set_row_owner_recording(benchmark_, on ? 1 : 0) != QUARN_OK) {
        throw std::runtime_error(libraryError("cannot turn the row attribution on"));
    }
}

void BenchmarkSession::setRowPause(std::uint32_t milliseconds) {
    if (quarn_set_row_pause(benchmark_, milliseconds) != QUARN_OK) {
        throw std::runtime_error(libraryError("cannot set the pause between rows"));
    }
}

void BenchmarkSession::setSceneVariant(std::uint64_t variant) {
    if (quarn_set_scene_variant(benchmark_, variant) != QUARN_OK) {
        throw std::runtime_error(libraryError("cannot choose the scene variant"));
    }
}

// An empty plan is passed as a null pointer with length 0, which puts the workers back to sharing
// the rows.
void BenchmarkSession::setRowPlan(const std::vector<std::int32_t>& plan) {
    if (quarn_set_row_plan(benchmark_, plan.empty() ? nullptr : plan.data(), plan.size()) !=
        QUARN_OK) {
        throw std::runtime_error(libraryError("cannot hand the row plan to the library"));
    }
}

void BenchmarkSession::setInstructionSet(std::uint32_t index) {
    if (quarn_set_instruction_set(benchmark_, index) != QUARN_OK) {
        throw std::runtime_error(libraryError("cannot choose the instruction set"));
    }
}

// Asks the library row by row, sized by the current picture height; a height of 0 gives an empty
// list.
std::vector<std::int32_t> BenchmarkSession::rowOwners() const {
    std::vector<std::int32_t> owners(static_cast<std::size_t>(height()));
    for (std::size_t row = 0; row < owners.size(); ++row) {
        owners[row] = quarn_get_row_owner(benchmark_, row);
    }
    return owners;
}

// This is the library's own pointer, not a copy held by the session.
const unsigned char* BenchmarkSession::pixels() const { return quarn_get_image_ptr(benchmark_); }
std::uint64_t BenchmarkSession::width() const { return quarn_get_image_width(benchmark_); }
std::uint64_t BenchmarkSession::height() const { return quarn_get_image_height(benchmark_); }

}  // namespace quarn::cli
