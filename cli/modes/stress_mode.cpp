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
#include "cli/modes/stress_runs.h"
#include "cli/modes/varied_stress.h"
#include "cli/processor_list.h"
#include "cli/reporters/reporter.h"
#include "cli/system/system_info.h"

namespace quarn::cli {

namespace {

// The runs of the stability test, one after the other until the time is up.
class StressLoop : public StressLoopBase {
   public:
    using StressLoopBase::StressLoopBase;
    int run(StressResults& results) override;

   private:
    std::unique_ptr<RunInFlight> begin(std::uint32_t number);
};

std::unique_ptr<RunInFlight> StressLoop::begin(std::uint32_t number) {
    if (runTimes_.size() < number) runTimes_.resize(number);
    runTimes_[number - 1].first = Clock::now();
    progress_.begin("stress run " + std::to_string(number) + " (test " +
                    stressProgressText(elapsed(), duration_) + ")");
    // The first run goes on this thread: a test under a limit on threads then needs no more
    // of them than a benchmark run does.
    return std::make_unique<RunInFlight>(*pair_[number % 2], processors_, progress_, interrupted_,
                                         number == 1 || !overlap_);
}

int StressLoop::run(StressResults& results) {
    // No pause between rows: the test is to keep every chosen processor fully busy. The two
    // benchmark objects take turns: the next run begins as soon as every row of the one
    // before is rendered, while the library has yet to notice that run's end.
    for (BenchmarkSession* s : pair_) setStressLoad(*s, true);
    begun_ = Clock::now();
    int failure = kExitSuccess;
    std::unique_ptr<RunInFlight> next;
    if (!interrupted_ && duration_ > 0.0) next = begin(1);
    for (std::uint32_t number = 1; next; ++number) {
        std::unique_ptr<RunInFlight> current = std::move(next);
        if (overlap_) {
            // The next run begins once this one's rows are all done, while time is left.
            while (!interrupted_ &&
                   !current->session().waitForAllRows(std::chrono::milliseconds(100))) {
            }
            if (!interrupted_ && elapsed() < duration_) next = begin(number + 1);
        }
        LaunchOutcome outcome = current->outcome();
        if (current->overlapped() && outcome.end == LaunchOutcome::End::failed &&
            !outcome.slotsNotStarted.empty() && !interrupted_) {
            // Workers missing only because the run before was still ending theirs: the run is
            // made again on its own, and so is every run after it.
            overlap_ = false;
            next.reset();
            std::fputs(
                "quarn: the system would not start the workers of two overlapping runs; "
                "the runs go on one after the other\n",
                stderr);
            current = begin(number);
            outcome = current->outcome();
        }
        BenchmarkSession& runSession = current->session();
        runTimes_[number - 1].second = runSession.allRowsTime();
        if (!next) progress_.end();
        if (outcome.end == LaunchOutcome::End::stopped) break;
        addPlacements(results, outcome.report.workers);
        // The clocks and the temperature the moment the load ends, before they settle: the
        // system lowers a clock only some milliseconds after its processor goes idle.
        addConditionsSample(results, readRunConditions(processors_, start_.systemIds, 0));
        if (outcome.end != LaunchOutcome::End::completed) {
            failure = kExitFailure;
            if (!recordRunFailure(results, outcome, processors_)) break;
        }
        const PictureCheck check =
            checkPicture(runSession.pixels(), runSession.width(), runSession.height());
        const StressRun& run = addStressRun(results, number, outcome.score, outcome.wallSeconds,
                                            check, runSession.rowOwners());
        results.runs.back().endSeconds =
            std::chrono::duration<double>(runTimes_[number - 1].second - begun_).count();
        // Wrong rows go to standard error at once, whatever the output format.
        for (const WrongRow& wrong : run.wrongRows) {
            std::fprintf(stderr, "quarn: %s\n", wrongRowText(wrong).c_str());
        }
        reporter_.stressRun({run, runSession.height(), elapsed(), duration_});
        if (failure != kExitSuccess) break;
        if (options_.stopOnError && !run.wrongRows.empty()) {
            results.stoppedOnError = true;
            break;
        }
        if (!overlap_ && !interrupted_ && elapsed() < duration_) next = begin(number + 1);
    }
    // A run begun after a failure or a wrong row that ends the test is dropped.
    next.reset();
    progress_.end();
    for (BenchmarkSession* s : pair_) setStressLoad(*s, false);
    return failure;
}

// The processor use: the process's processor time over the time the runs loaded the
// processors, from the test's start to `end`.
std::optional<double> processorUse(const RunTimes& runTimes, double elapsedSeconds,
                                   Clock::time_point end, std::optional<double> cpuAtStart,
                                   std::optional<double> cpuAtEnd, std::size_t processors) {
    double idleSeconds = 0.0;
    for (std::size_t i = 0; i < runTimes.size(); ++i) {
        const Clock::time_point rowsDone = runTimes[i].second;
        const Clock::time_point after = i + 1 < runTimes.size() ? runTimes[i + 1].first : end;
        if (rowsDone != Clock::time_point{} && after > rowsDone)
            idleSeconds += std::chrono::duration<double>(after - rowsDone).count();
    }
    const double loadedSeconds = elapsedSeconds - idleSeconds;
    if (!cpuAtStart || !cpuAtEnd || loadedSeconds <= 0.0 || processors == 0) return std::nullopt;
    return (*cpuAtEnd - *cpuAtStart) / (loadedSeconds * static_cast<double>(processors));
}

// The warnings of a test that did not test every processor at full load.
void warnOfPartialTests(StressResults& results) {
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
}

// The exit status of the test: wrong rows outrank everything else, since they are what the
// test is for; then a failure, a stop, and a test that left a processor untested.
int stressExitStatus(const StressResults& results, int failure,
                     const std::function<int()>& interruptStatus) {
    if (!results.stable()) return kExitPictureMismatch;
    if (failure != kExitSuccess) return failure;
    if (results.interrupted) return interruptStatus();
    if (results.runs.empty() || !results.notFullyTested().empty()) return kExitFailure;
    return kExitSuccess;
}

}  // namespace

bool recordRunFailure(StressResults& results, const LaunchOutcome& outcome,
                      const std::vector<std::uint64_t>& processors) {
    results.error = outcome.refusedForVendor
                        ? "the library refused the run: this build is for another processor vendor"
                        : outcome.error;
    std::fprintf(stderr, "quarn: %s\n", results.error.c_str());
    if (!outcome.slotsNotStarted.empty()) {
        const std::string notTested = notTestedText(processors, outcome.slotsNotStarted);
        std::fprintf(stderr, "quarn: %s\n", notTested.c_str());
        results.error += "; " + notTested;
        markNotStarted(results, outcome.slotsNotStarted);
    }
    return outcome.pictureComplete;
}

int runStress(const Options& options, const RunStart& start,
              const std::vector<std::uint64_t>& processors, BenchmarkSession& session,
              BenchmarkSession& spare, ProgressDisplay& progress, Reporter& reporter,
              const std::atomic<bool>& interrupted, const std::function<int()>& interruptStatus) {
    const double duration = options.stressSeconds.value_or(0.0);
    StressResults results = startStress(duration, options.stopOnError, processors);
    results.selection = selectionName(options.selection);
    results.conditions = start.conditions;
    results.warnings = start.warnings;
    reporter.stressBegins({start.machine, duration, processors.size()});

    const std::unique_ptr<StressRuns> loop =
        options.variants ? makeVariedRuns(options, start, processors, session, spare, progress,
                                          reporter, interrupted)
                         : std::make_unique<StressLoop>(options, start, processors, session, spare,
                                                        progress, reporter, interrupted);
    const std::optional<double> cpuAtStart = processCpuSeconds();
    const int failure = loop->run(results);
    results.elapsedSeconds = loop->elapsed();
    const std::optional<double> cpuAtEnd = processCpuSeconds();
    results.cpuUseFraction = processorUse(loop->runTimes(), results.elapsedSeconds, Clock::now(),
                                          cpuAtStart, cpuAtEnd, processors.size());
    results.interrupted = interrupted;
    // A run is begun only while time is left, so a test that ended by the clock was over
    // while its last run went on, and that run was finished.
    results.timeUpDuringRun = !results.interrupted && !results.stoppedOnError &&
                              failure == kExitSuccess && !results.runs.empty();
    warnOfPartialTests(results);
    results.exitStatus = stressExitStatus(results, failure, interruptStatus);
    reporter.stressEnds(results, start.machine);
    return results.exitStatus;
}

}  // namespace quarn::cli
