#include "cli/modes/stress_mode.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/console/console_report.h"
#include "cli/console/progress.h"
#include "cli/console/text_format.h"
#include "cli/documents/json_document.h"
#include "cli/exit_status.h"
#include "cli/modes/benchmark_session.h"
#include "cli/modes/picture_check.h"
#include "cli/modes/stress_report.h"
#include "cli/processor_list.h"
#include "cli/reporters/reporter.h"
#include "cli/system/system_info.h"

namespace quarn::cli {

namespace {

// A run going on on a thread of its own, so that the next one can begin while the library
// notices the end of this one.
class RunInFlight {
   public:
    // `here`: run on this thread, before the constructor returns.
    RunInFlight(BenchmarkSession& session, const std::vector<std::uint64_t>& processors,
                ProgressDisplay& progress, const std::atomic<bool>& interrupted, bool here)
        : session_(session), overlapped_(!here) {
        session.expectRun();
        if (here) {
            outcome_ = session.run(processors, progress, interrupted);
            return;
        }
        try {
            thread_ = std::thread([this, &session, &processors, &progress, &interrupted] {
                outcome_ = session.run(processors, progress, interrupted);
            });
        } catch (const std::system_error&) {
            // No thread to be had (a limit on threads): the run goes on here, without overlap.
            outcome_ = session.run(processors, progress, interrupted);
        }
    }
    ~RunInFlight() {
        if (thread_.joinable()) {
            session_.stop();
            thread_.join();
        }
    }
    RunInFlight(const RunInFlight&) = delete;
    RunInFlight& operator=(const RunInFlight&) = delete;

    BenchmarkSession& session() { return session_; }
    // The run was begun before the one before it had ended (on a thread of its own, or here
    // when no thread was to be had).
    bool overlapped() const { return overlapped_; }
    // Blocks until the run is over.
    const LaunchOutcome& outcome() {
        if (thread_.joinable()) thread_.join();
        return outcome_;
    }

   private:
    BenchmarkSession& session_;
    LaunchOutcome outcome_;
    std::thread thread_;
    bool overlapped_;
};

}  // namespace

int runStress(const Options& options, const RunStart& start,
              const std::vector<std::uint64_t>& processors, BenchmarkSession& session,
              BenchmarkSession& spare, ProgressDisplay& progress, Reporter& reporter,
              const std::atomic<bool>& interrupted, const std::function<int()>& interruptStatus) {
    const MachineInfo& machine = start.machine;
    const double duration = options.stressSeconds.value_or(0.0);
    StressResults results = startStress(duration, options.stopOnError, processors);
    results.selection = selectionName(options.selection);
    results.conditions = start.conditions;
    results.warnings = start.warnings;
    reporter.stressBegins({machine, duration, processors.size()});
    // No pause between rows: the test is to keep every chosen processor fully busy. The
    // two benchmark objects take turns: the next run begins as soon as every row of the one
    // before is rendered, while the library has yet to notice that run's end.
    BenchmarkSession* const sessions[2] = {&session, &spare};
    for (BenchmarkSession* s : sessions) {
        s->recordRowOwners(true);
        s->setRowPause(0);
    }

    const std::optional<double> cpuAtStart = processCpuSeconds();
    const auto begun = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    };
    int failure = kExitSuccess;
    // Runs overlap until the system cannot start the workers of two runs at once (a limit on
    // threads that a single run fits under): from then on each run begins after the last.
    bool overlap = true;
    // When each run began and when its rows were all done: the time between one run's last row
    // and the next run's start (and after the last run's) loads no processor by design, and
    // is left out of the processor use.
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> runTimes;
    const auto begin = [&](std::uint32_t number) {
        if (runTimes.size() < number) runTimes.resize(number);
        runTimes[number - 1].first = Clock::now();
        progress.begin("stress run " + std::to_string(number) + " (test " +
                       stressProgressText(elapsed(), duration) + ")");
        // The first run goes on this thread: a test under a limit on threads then needs no
        // more of them than a benchmark run does.
        return std::make_unique<RunInFlight>(*sessions[number % 2], processors, progress,
                                             interrupted, number == 1 || !overlap);
    };
    std::unique_ptr<RunInFlight> next;
    if (!interrupted && duration > 0.0) next = begin(1);
    for (std::uint32_t number = 1; next; ++number) {
        std::unique_ptr<RunInFlight> current = std::move(next);
        if (overlap) {
            // The next run begins once this one's rows are all done, while time is left.
            while (!interrupted &&
                   !current->session().waitForAllRows(std::chrono::milliseconds(100))) {
            }
            if (!interrupted && elapsed() < duration) next = begin(number + 1);
        }
        LaunchOutcome outcome = current->outcome();
        if (current->overlapped() && outcome.end == LaunchOutcome::End::failed &&
            !outcome.slotsNotStarted.empty() && !interrupted) {
            // Workers missing only because the run before was still ending theirs: the run is
            // made again on its own, and so is every run after it.
            overlap = false;
            next.reset();
            std::fputs(
                "quarn: the system would not start the workers of two overlapping runs; "
                "the runs go on one after the other\n",
                stderr);
            current = begin(number);
            outcome = current->outcome();
        }
        BenchmarkSession& runSession = current->session();
        runTimes[number - 1].second = runSession.allRowsTime();
        if (!next) progress.end();
        if (outcome.end == LaunchOutcome::End::stopped) break;
        addPlacements(results, outcome.report.workers);
        // The clocks and the temperature the moment the load ends, before they settle: the
        // system lowers a clock only some milliseconds after its processor goes idle.
        addConditionsSample(results, readRunConditions(processors, start.systemIds, 0));
        if (outcome.end != LaunchOutcome::End::completed) {
            std::fprintf(
                stderr, "quarn: %s\n",
                outcome.refusedForVendor
                    ? "the library refused the run: this build is for another processor vendor"
                    : outcome.error.c_str());
            failure = kExitFailure;
            results.error =
                outcome.refusedForVendor
                    ? "the library refused the run: this build is for another processor vendor"
                    : outcome.error;
            if (!outcome.slotsNotStarted.empty()) {
                std::fprintf(stderr, "quarn: %s\n",
                             notTestedText(processors, outcome.slotsNotStarted).c_str());
                results.error += "; " + notTestedText(processors, outcome.slotsNotStarted);
                markNotStarted(results, outcome.slotsNotStarted);
            }
            // The workers that did start rendered the whole picture: its rows still count.
            if (!outcome.pictureComplete) break;
        }
        const PictureCheck check =
            checkPicture(runSession.pixels(), runSession.width(), runSession.height());
        const StressRun& run = addStressRun(results, number, outcome.score, outcome.wallSeconds,
                                            check, runSession.rowOwners());
        results.runs.back().endSeconds =
            std::chrono::duration<double>(runTimes[number - 1].second - begun).count();
        // Wrong rows go to standard error at once, whatever the output format.
        for (const WrongRow& wrong : run.wrongRows) {
            std::fprintf(stderr, "quarn: %s\n", wrongRowText(wrong).c_str());
        }
        reporter.stressRun({run, runSession.height(), elapsed(), duration});
        if (failure != kExitSuccess) break;
        if (options.stopOnError && !run.wrongRows.empty()) {
            results.stoppedOnError = true;
            break;
        }
        if (!overlap && !interrupted && elapsed() < duration) next = begin(number + 1);
    }
    // A run begun after a failure or a wrong row that ends the test is dropped.
    next.reset();
    progress.end();
    for (BenchmarkSession* s : sessions) {
        s->recordRowOwners(false);
        s->setRowPause(50);
    }
    results.elapsedSeconds = elapsed();
    const std::optional<double> cpuAtEnd = processCpuSeconds();
    const auto end = Clock::now();
    double idleSeconds = 0.0;
    for (std::size_t i = 0; i < runTimes.size(); ++i) {
        const Clock::time_point rowsDone = runTimes[i].second;
        const Clock::time_point after = i + 1 < runTimes.size() ? runTimes[i + 1].first : end;
        if (rowsDone != Clock::time_point{} && after > rowsDone)
            idleSeconds += std::chrono::duration<double>(after - rowsDone).count();
    }
    const double loadedSeconds = results.elapsedSeconds - idleSeconds;
    if (cpuAtStart && cpuAtEnd && loadedSeconds > 0.0 && !processors.empty()) {
        results.cpuUseFraction =
            (*cpuAtEnd - *cpuAtStart) / (loadedSeconds * static_cast<double>(processors.size()));
    }
    results.interrupted = interrupted;
    // A run is begun only while time is left, so a test that ended by the clock was over
    // while its last run went on, and that run was finished.
    results.timeUpDuringRun = !results.interrupted && !results.stoppedOnError &&
                              failure == kExitSuccess && !results.runs.empty();

    if (const std::vector<std::uint64_t> moved = results.movedOff(); !moved.empty()) {
        warn(results.warnings, "not-pinned",
             std::string(moved.size() == 1 ? "the worker of processor "
                                           : "the workers of processors ") +
                 formatProcessorList(moved) + (moved.size() == 1 ? " was" : " were") +
                 " not on its processor for the whole test (the system moved it or would not pin "
                 "it): not fully tested");
    }
    if (const std::string low = lowLoadText(results); !low.empty() && !results.interrupted) {
        warn(results.warnings, "low-load",
             "not every processor was kept busy for the whole test (was the process stopped, "
             "or the machine busy?): " +
                 low);
    }

    // Wrong rows outrank everything else: they are what the test is for.
    if (!results.stable()) {
        results.exitStatus = kExitPictureMismatch;
    } else if (failure != kExitSuccess) {
        results.exitStatus = failure;
    } else if (results.interrupted) {
        results.exitStatus = interruptStatus();
    } else if (results.runs.empty() || !results.notFullyTested().empty()) {
        results.exitStatus = kExitFailure;
    } else {
        results.exitStatus = kExitSuccess;
    }

    reporter.stressEnds(results, machine);
    return results.exitStatus;
}

}  // namespace quarn::cli
