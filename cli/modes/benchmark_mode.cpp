/*
 * Turns the selected processors into phases, runs each phase through one BenchmarkSession and
 * gathers scores, timings and warnings in a single Results object. runBenchmark fills that object
 * and hands it to runPhases, which appends a RunResult per completed run, and then, unless a run
 * failed, to finishBenchmark for the spread warnings, the picture and the exit status. The
 * reporter hears of the start before the first run and of the end last, also when a run failed.
 * The interrupted flag is only read here: before each run, after the runs and around the writing
 * of the picture.
 */
#include "cli/modes/benchmark_mode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/console/console_report.h"
#include "cli/console/progress.h"
#include "cli/exit_status.h"
#include "cli/files/image_file.h"
#include "cli/modes/benchmark_session.h"
#include "cli/modes/noise.h"
#include "cli/reporters/reporter.h"

namespace quarn::cli {

namespace {

// Joins what the launch measured with the list its workers were placed from: a worker's thread
// number is an index into processors, and a number past the end leaves the worker's processor at
// its default. Call it before the session runs again, because the picture check reads the
// session's current pixels.
RunResult makeRunResult(std::uint32_t number, const LaunchOutcome& outcome,
                        const std::vector<std::uint64_t>& processors,
                        const BenchmarkSession& session) {
    RunResult run;
    run.number = number;
    run.score = outcome.score;
    run.wallSeconds = outcome.wallSeconds;
    double total = 0.0;
    double least = 0.0;
    double most = 0.0;
    for (const WorkerLine& line : outcome.report.workers) {
        WorkerResult worker;
        worker.thread = line.thread;
        worker.busySeconds = line.busySeconds;
        worker.workloads = line.workloads;
        worker.group = line.group;
        worker.indexInGroup = static_cast<std::uint32_t>(line.indexInGroup);
        worker.placedAsAsked = line.placedAsAsked;
        if (line.thread < processors.size()) worker.processor = processors[line.thread];
        total += line.busySeconds;
        // The first worker sets the minimum, recognised by the list still being empty, so the
        // push_back has to come after this. Starting from 0.0 alone would keep the minimum at 0;
        // busy times of 4.0 and 3.0 give 4.0, then 3.0.
        least = run.workers.empty() ? line.busySeconds : std::min(least, line.busySeconds);
        most = std::max(most, line.busySeconds);
        run.workers.push_back(worker);
    }
    // The report's own summary lines, where present, are what the library computed.
    const double count = static_cast<double>(std::max<std::size_t>(run.workers.size(), 1));
    // Each figure falls back on its own, so a report with only some of the summary lines still
    // yields all three. Without workers the count is held at 1, which makes the mean 0 instead of
    // 0/0.
    run.minBusySeconds = outcome.report.min.value_or(least);
    run.meanBusySeconds = outcome.report.mean.value_or(total / count);
    run.maxBusySeconds = outcome.report.max.value_or(most);
    run.picture = checkPicture(session.pixels(), session.width(), session.height());
    return run;
}

// A single run without a minimum time is labelled with the phase title alone. The total is added
// only when the number of runs is known beforehand: the second of five runs reads "run 2/5", but
// with a minimum time as well just "run 2".
std::string runLabel(const Options& options, const PhaseResult& phase, std::uint32_t number) {
    std::string label = phaseTitle(phase);
    if (options.runs.value_or(0) != 1 || options.minDurationSeconds > 0.0) {
        if (!label.empty()) label += ", ";
        label += "run " + std::to_string(number);
        if (options.runs && options.minDurationSeconds <= 0.0) {
            label += '/';
            label += std::to_string(*options.runs);
        }
    }
    return label;
}

// Whether a phase goes on to run `number` (1 for its first run).
bool anotherRun(const Options& options, const PhaseResult& phase, std::uint32_t number,
                double elapsedSeconds) {
    if (number == 1) return true;
    // Given both options, a run starts while either still asks for it: with 3 runs and 10 seconds,
    // run 3 starts however long the first two took, and run 4 only if less than 10 seconds have
    // passed. A minimum time alone counts as one run at least.
    if (options.runs || options.minDurationSeconds > 0.0) {
        return number <= options.runs.value_or(1) || elapsedSeconds < options.minDurationSeconds;
    }
    return wantsAnotherRun(phase.runs, elapsedSeconds);
}

// Runs every phase as often as the options ask, until done or interrupted. Returns the exit
// status when a run failed or was refused (the message is printed and kept in
// results.error), else nothing.
std::optional<int> runPhases(Results& results, BenchmarkSession& session, ProgressDisplay& progress,
                             const std::atomic<bool>& interrupted, Reporter& reporter) {
    const Options& options = results.options;
    const MachineInfo& machine = results.machine;
    const auto fail = [&](const std::string& message, int status) {
        std::fprintf(stderr, "quarn: %s\n", message.c_str());
        results.error = message;
        return status;
    };
    for (PhaseResult& phase : results.phases) {
        // The clock starts afresh for each phase, so a minimum time holds per phase and not for
        // the whole command.
        const auto phaseStart = std::chrono::steady_clock::now();
        for (std::uint32_t number = 1; !interrupted; ++number) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart)
                    .count();
            if (!anotherRun(options, phase, number, elapsed)) break;

            progress.begin(runLabel(options, phase, number));
            const LaunchOutcome outcome = session.run(phase.processors, progress, interrupted);
            progress.end();

            switch (outcome.end) {
                // The stopped run leaves no RunResult. Nothing is returned because this is not a
                // failure: finishBenchmark follows and reports the interruption from the flag.
                case LaunchOutcome::End::stopped:
                    return std::nullopt;
                case LaunchOutcome::End::refused:
                    if (outcome.refusedForVendor)
                        return fail(wrongVendorText(machine), kExitWrongVendor);
                    return fail(outcome.error, kExitFailure);
                case LaunchOutcome::End::failed:
                    // The slots are positions in phase.processors, which is why that list goes
                    // into the text along with them.
                    if (!outcome.slotsNotStarted.empty()) {
                        return fail(outcome.error + "; " +
                                        notTestedText(phase.processors, outcome.slotsNotStarted),
                                    kExitFailure);
                    }
                    return fail(outcome.error, kExitFailure);
                case LaunchOutcome::End::completed:
                    break;
            }
            // Misplaced workers cost the run only a warning; its score still joins the phase.
            if (outcome.report.misplacedWorkers > 0) {
                warn(results.warnings, "not-pinned",
                     std::to_string(outcome.report.misplacedWorkers) + " of " +
                         std::to_string(phase.processors.size()) +
                         " workers were not pinned to the processor asked for (or were moved "
                         "off it during the run); this score was not measured on the "
                         "processors asked for");
            }
            // Stored before the reporter is called, so the phase it receives already contains this
            // run, and so does the list that anotherRun looks at next.
            phase.runs.push_back(makeRunResult(number, outcome, phase.processors, session));
            reporter.benchmarkRun(results, phase, phase.runs.back());
        }
    }
    return std::nullopt;
}

// After the runs: the picture written when asked for, and the exit status.
int finishBenchmark(Results& results, const BenchmarkSession& session,
                    const std::atomic<bool>& interrupted,
                    const std::function<int()>& interruptStatus) {
    const Options& options = results.options;
    // The flag can change at any moment, so one reading is kept and both the branch and the
    // reported result use it. An interrupted command gets neither spread warnings nor a picture.
    results.stopped = interrupted;
    if (results.stopped) {
        std::fputs("quarn: run stopped; no score\n", stderr);
        return interruptStatus();
    }
    for (const PhaseResult& phase : results.phases) {
        if (const std::optional<std::string> spread = spreadWarning(phase))
            warn(results.warnings, "wide-spread", *spread);
    }
    int status = kExitSuccess;
    if (options.image) {
        try {
            results.imageWritten =
                writeImageFile(*options.image, session.pixels(), session.width(), session.height(),
                               [&] { return interrupted.load(); });
        } catch (const ImageWriteError& e) {
            std::fprintf(stderr, "quarn: %s\n", e.what());
            results.error = e.what();
            status = kExitFailure;
        }
        // A stop while the picture was being written: the file is there whole or not at
        // all, and the stop is what the command reports.
        if (interrupted) {
            results.stopped = true;
            std::fprintf(stderr, "quarn: stopped while writing the picture; %s\n",
                         results.imageWritten ? "it was written whole" : "it was not written");
            return interruptStatus();
        }
    }
    // A mismatch takes precedence over a picture file that could not be written: with both, the
    // status is kExitPictureMismatch while results.error keeps the write error.
    if (results.mismatchedRuns() > 0) status = kExitPictureMismatch;
    return status;
}

}  // namespace

// The scaling mode takes the front of the list, so processors must not be empty there. Each phase
// starts with an empty list of runs, which runPhases fills.
std::vector<PhaseResult> benchmarkPhases(const Options& options,
                                         const std::vector<std::uint64_t>& processors) {
    std::vector<PhaseResult> phases;
    if (options.mode == Mode::scaling) {
        phases.push_back({Phase::single, {processors.front()}, {}});
        phases.push_back({Phase::multi, processors, {}});
    } else if (options.mode == Mode::scalingCurve) {
        // The first n processors of the selection, in its order.
        for (const std::size_t n : scalingCurveCounts(processors.size())) {
            // Each phase owns a copy of its prefix: for processors 4, 6, 8 a count of 2 gives 4,
            // 6.
            phases.push_back(
                {Phase::curve,
                 {processors.begin(), processors.begin() + static_cast<std::ptrdiff_t>(n)},
                 {}});
        }
    } else {
        phases.push_back({Phase::main, processors, {}});
    }
    return phases;
}

int runBenchmark(const Options& options, const RunStart& start, std::vector<PhaseResult> phases,
                 BenchmarkSession& session, ProgressDisplay& progress, Reporter& reporter,
                 const std::atomic<bool>& interrupted,
                 const std::function<int()>& interruptStatus) {
    Results results;
    results.machine = start.machine;
    results.options = options;
    results.conditions = start.conditions;
    results.warnings = start.warnings;
    results.phases = std::move(phases);
    reporter.benchmarkBegins(start.machine, results.phases);
    // A value means a failed or refused run. A stopped one comes back empty and takes the path
    // below, so benchmarkEnds gets false only for the former.
    if (const std::optional<int> failure =
            runPhases(results, session, progress, interrupted, reporter)) {
        results.exitStatus = *failure;
        reporter.benchmarkEnds(results, false);
        return *failure;
    }
    // The status goes into results before benchmarkEnds, so that the reporter sees the same value
    // the command returns.
    results.exitStatus = finishBenchmark(results, session, interrupted, interruptStatus);
    reporter.benchmarkEnds(results, true);
    return results.exitStatus;
}

}  // namespace quarn::cli
