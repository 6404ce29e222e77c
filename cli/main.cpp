// The quarn command: runs the benchmark through the library's C interface the way a person
// benchmarking a machine wants it, and checks the picture it rendered.
#include <quarn/quarn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/benchmark_session.h"
#include "cli/chart_command.h"
#include "cli/compare.h"
#include "cli/console_report.h"
#include "cli/document_output.h"
#include "cli/exit_status.h"
#include "cli/identity.h"
#include "cli/image_file.h"
#include "cli/interrupt.h"
#include "cli/json_document.h"
#include "cli/noise.h"
#include "cli/options.h"
#include "cli/processor_selection.h"
#include "cli/progress.h"
#include "cli/results.h"
#include "cli/safe_write.h"
#include "cli/stress_mode.h"
#include "cli/summarize_command.h"
#include "cli/system_info.h"
#include "cli/topology.h"
#include "tracer/isa.h"

namespace quarn::cli {

namespace {

using nlohmann::ordered_json;

std::vector<std::uint32_t> libraryGroupSizes() {
    std::vector<std::uint32_t> sizes;
    const std::uint32_t groups =
        std::min<std::uint32_t>(quarn_get_processor_group_count(), QUARN_MAX_PROCESSOR_GROUPS);
    for (std::uint32_t group = 0; group < groups; ++group) {
        sizes.push_back(quarn_get_processor_group_size(group));
    }
    return sizes;
}

MachineInfo describeMachine(const Topology& topology) {
    MachineInfo machine;
    machine.toolVersion = QUARN_TOOL_VERSION;
    machine.libraryVersion = quarn_get_version();
    machine.processorBrand = processorBrand();
    machine.vendor = quarn_get_cpu_vendor();
    machine.builtForVendor = quarn_get_expected_vendor();
    machine.instructionSet = quarn_get_instruction_set();
    machine.logicalProcessors = topology.processors().size();
    machine.availableProcessors = topology.available().size();
    for (std::uint32_t group = 0; group < topology.groupCount(); ++group) {
        machine.groupSizes.push_back(quarn_get_processor_group_size(group));
    }
    machine.operatingSystem = operatingSystemName();
    machine.buildType = QUARN_BUILD_TYPE;
    machine.compiler = QUARN_COMPILER_ID;
    machine.compilerVersion = QUARN_COMPILER_VERSION;
    machine.identity = readIdentity(topology);
    return machine;
}

std::string vendorMessage(const MachineInfo& machine) {
    return "this build of quarn runs only on " + machine.builtForVendor +
           " processors, but this machine's processor is " + machine.vendor;
}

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
        least = run.workers.empty() ? line.busySeconds : std::min(least, line.busySeconds);
        most = std::max(most, line.busySeconds);
        run.workers.push_back(worker);
    }
    // The report's own summary lines, where present, are what the library computed.
    const double count = static_cast<double>(std::max<std::size_t>(run.workers.size(), 1));
    run.minBusySeconds = outcome.report.min.value_or(least);
    run.meanBusySeconds = outcome.report.mean.value_or(total / count);
    run.maxBusySeconds = outcome.report.max.value_or(most);
    run.picture = checkPicture(session.pixels(), session.width(), session.height());
    return run;
}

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
    if (options.runs || options.minDurationSeconds > 0.0) {
        return number <= options.runs.value_or(1) || elapsedSeconds < options.minDurationSeconds;
    }
    return wantsAnotherRun(phase.runs, elapsedSeconds);
}

void warn(std::vector<Warning>& warnings, const std::string& code, const std::string& text) {
    std::fprintf(stderr, "quarn: warning: %s\n", text.c_str());
    warnings.push_back({code, text});
}

// Runs every phase as often as the options ask, until done or interrupted. Returns the exit
// status when a run failed or was refused (the message is printed and kept in
// results.error), else nothing.
std::optional<int> runPhases(Results& results, BenchmarkSession& session, ProgressDisplay& progress,
                             const std::atomic<bool>& interrupted, bool printRunLines) {
    const Options& options = results.options;
    const MachineInfo& machine = results.machine;
    const auto fail = [&](const std::string& message, int status) {
        std::fprintf(stderr, "quarn: %s\n", message.c_str());
        results.error = message;
        return status;
    };
    for (PhaseResult& phase : results.phases) {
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
                case LaunchOutcome::End::stopped:
                    return std::nullopt;
                case LaunchOutcome::End::refused:
                    if (outcome.refusedForVendor)
                        return fail(vendorMessage(machine), kExitWrongVendor);
                    return fail(outcome.error, kExitFailure);
                case LaunchOutcome::End::failed:
                    if (!outcome.slotsNotStarted.empty()) {
                        return fail(outcome.error + "; " +
                                        notTestedText(phase.processors, outcome.slotsNotStarted),
                                    kExitFailure);
                    }
                    return fail(outcome.error, kExitFailure);
                case LaunchOutcome::End::completed:
                    break;
            }
            if (outcome.report.misplacedWorkers > 0) {
                warn(results.warnings, "not-pinned",
                     std::to_string(outcome.report.misplacedWorkers) + " of " +
                         std::to_string(phase.processors.size()) +
                         " workers were not pinned to the processor asked for (or were moved "
                         "off it during the run); this score was not measured on the "
                         "processors asked for");
            }
            phase.runs.push_back(makeRunResult(number, outcome, phase.processors, session));
            if (printRunLines) {
                std::fputs(runLineText(phase, phase.runs.back()).c_str(), stdout);
                std::fflush(stdout);
            }
        }
    }
    return std::nullopt;
}

// The command line asked for a JSON document: then even a failure before any run is told
// in one. Read from the arguments themselves, for a command line that could not be parsed.
bool asksForJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) return true;
    }
    return false;
}

// The file of --output on a command line that could not be parsed, when it names one that
// can be written (the last one given, as the parser takes it).
std::optional<std::filesystem::path> asksForOutput(int argc, char** argv) {
    std::optional<std::filesystem::path> file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--output" && i + 1 < argc) {
            file = argv[++i];
        } else if (arg.rfind("--output=", 0) == 0) {
            file = std::string(arg.substr(9));
        }
    }
    if (file && !wholeFilePathProblem(*file, "output file").empty()) return std::nullopt;
    return file;
}

const char* modeOf(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--stress", 8) == 0) return "stress";
    }
    return "benchmark";
}

// Prints `message` on standard error and, for --json and --output, the failure document;
// returns the exit status.
int failBeforeRun(const Options& options, const char* mode, const MachineInfo& machine,
                  const std::optional<RunConditions>& conditions, const std::string& message,
                  int status) {
    std::fprintf(stderr, "quarn: %s\n", message.c_str());
    return publishDocument(failureJson(mode, machine, conditions, message, status), options.json,
                           options.output, status);
}

// After the runs: the picture written when asked for, and the exit status.
int finishBenchmark(Results& results, const BenchmarkSession& session,
                    const std::atomic<bool>& interrupted, const InterruptWatcher& watcher) {
    const Options& options = results.options;
    results.stopped = interrupted;
    if (results.stopped) {
        std::fputs("quarn: run stopped; no score\n", stderr);
        return watcher.exitStatus();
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
            return watcher.exitStatus();
        }
    }
    if (results.mismatchedRuns() > 0) status = kExitPictureMismatch;
    return status;
}

// Prints the results as asked and writes the document for --output; returns the exit status.
int printBenchmarkResults(Results& results) {
    const Options& options = results.options;
    results.exitStatus =
        publishDocument(resultsJson(results), options.json, options.output, results.exitStatus);
    if (options.json) return results.exitStatus;
    if (options.quiet) {
        if (results.stopped) return results.exitStatus;
        for (const PhaseResult& phase : results.phases) {
            std::printf("%.0f\n", phase.scores().median);
        }
        for (const PhaseResult& phase : results.phases) {
            for (const RunResult& run : phase.runs) {
                if (!run.picture.verified()) {
                    std::fprintf(stderr, "quarn: %s\n", verdictText(run.picture).c_str());
                }
            }
        }
    } else if (!results.stopped) {
        std::fputs(resultsText(results).c_str(), stdout);
        if (results.imageWritten)
            std::printf("picture written to %s\n", options.image->string().c_str());
    }
    return results.exitStatus;
}

std::vector<std::uint32_t> systemIdsOf(const Topology& topology) {
    std::vector<std::uint32_t> ids;
    for (const Processor& p : topology.processors()) {
        ids.push_back(p.systemId.value_or(static_cast<std::uint32_t>(p.number)));
    }
    return ids;
}

// A command line that was not run (its message already written): when it asked for --json
// or --output, the failure document. Returns its exit status.
int reportCommandLine(const CommandLine& commandLine, bool json,
                      const std::optional<std::filesystem::path>& output, const char* mode,
                      const MachineInfo& machine) {
    if (commandLine.exitStatus != kExitSuccess && (json || output)) {
        return publishDocument(
            failureJson(mode, machine, std::nullopt, commandLine.error, commandLine.exitStatus),
            json, output, commandLine.exitStatus);
    }
    return commandLine.exitStatus;
}

// The warning for a QUARN_ISA the library did not follow (a name it has no form for, or a
// form this processor lacks); the library falls back to the fastest form without a word.
std::optional<std::string> ignoredIsaRequest(const MachineInfo& machine) {
    const char* asked = std::getenv("QUARN_ISA");
    if (asked == nullptr || *asked == '\0' || machine.instructionSet == asked) return std::nullopt;
    return std::string("QUARN_ISA=") + asked + " was not followed (the tracer's forms are " +
           Native::kIsaFormList.data() + ", each only where the processor has it); this run uses " +
           machine.instructionSet;
}

// What is to run and under which conditions, as chosen before anything runs.
struct RunPlan {
    ProcessorChoice choice;
    RunConditions conditions;
    std::vector<Warning> warnings;
};

// Chooses the processors and reads the conditions; the exit status instead when the
// command cannot run (the message and, for --json, the failure document printed). From the
// choice on, `machine` describes only the chosen processors' places.
std::variant<RunPlan, int> chooseRun(const Options& options, const Topology& topology,
                                     MachineInfo& machine, const char* mode) {
    RunPlan plan;
    try {
        plan.choice = chooseProcessors(options, topology);
    } catch (const SelectionError& e) {
        machine.identity = machine.identity.only({});
        return failBeforeRun(options, mode, machine, std::nullopt, e.what(), kExitUsage);
    }
    machine.identity = machine.identity.only(plan.choice.processors);
    if (!plan.choice.warning.empty()) warn(plan.warnings, "cores-unknown", plan.choice.warning);
    const std::string repeats = repeatedProcessorsWarning(plan.choice.processors);
    if (!repeats.empty()) warn(plan.warnings, "repeated-processors", repeats);
    if (machine.vendor != machine.builtForVendor) {
        return failBeforeRun(options, mode, machine, std::nullopt, vendorMessage(machine),
                             kExitWrongVendor);
    }
    if (const std::optional<std::string> ignored = ignoredIsaRequest(machine)) {
        warn(plan.warnings, "isa-not-followed", *ignored);
    }
    // How busy the chosen processors were just before: a fifth of a second of sampling.
    plan.conditions = readRunConditions(plan.choice.processors, systemIdsOf(topology), 200);
    if (const std::optional<std::string> busy = busyMachineWarning(plan.conditions)) {
        warn(plan.warnings, "busy-machine", *busy);
    }
    return plan;
}

// Runs the benchmark or the stability test as planned, prints the results and returns the
// exit status.
int runPlanned(const Options& options, const Topology& topology, const MachineInfo& machine,
               const RunPlan& plan) {
    const std::vector<std::uint64_t>& processors = plan.choice.processors;
    Results results;
    results.machine = machine;
    results.options = options;
    results.conditions = plan.conditions;
    results.warnings = plan.warnings;
    if (options.scaling) {
        results.phases.push_back({Phase::single, {processors.front()}, {}});
        results.phases.push_back({Phase::multi, processors, {}});
    } else if (options.scalingCurve) {
        // The first n processors of the selection, in its order.
        for (const std::size_t n : scalingCurveCounts(processors.size())) {
            results.phases.push_back(
                {Phase::curve,
                 {processors.begin(), processors.begin() + static_cast<std::ptrdiff_t>(n)},
                 {}});
        }
    } else {
        results.phases.push_back({Phase::main, processors, {}});
    }

    const bool forPeople = !options.json && !options.quiet;
    const bool repeated = options.runs.value_or(0) != 1 || options.minDurationSeconds > 0.0;
    if (forPeople) {
        std::fputs((headerText(machine, results.phases) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    const bool bar = !options.quiet && standardErrorIsTerminal();
    ProgressDisplay progress(options.quiet ? ProgressStyle::none
                             : bar         ? ProgressStyle::bar
                                           : ProgressStyle::lines);
    BenchmarkSession session;
    // The stability test alternates two benchmark objects.
    const std::unique_ptr<BenchmarkSession> spare =
        options.stressSeconds ? std::make_unique<BenchmarkSession>() : nullptr;
    std::atomic<bool> interrupted{false};
    // Declared after the sessions: ends before them, so no stop reaches a destroyed object.
    const InterruptWatcher watcher([&] {
        if (!interrupted.exchange(true)) {
            std::fputs(bar ? "\nquarn: stopping the run (Ctrl-C again quits at once)\n"
                           : "quarn: stopping the run (Ctrl-C again quits at once)\n",
                       stderr);
        }
        session.stop();
        if (spare) spare->stop();
    });
    if (options.stressSeconds) {
        const StressStart start{machine, plan.conditions, plan.warnings, systemIdsOf(topology)};
        return runStress(options, start, processors, session, *spare, progress, interrupted,
                         [&] { return watcher.exitStatus(); });
    }
    if (const std::optional<int> failure =
            runPhases(results, session, progress, interrupted, forPeople && repeated)) {
        results.exitStatus = *failure;
        return publishDocument(resultsJson(results), options.json, options.output, *failure);
    }
    results.exitStatus = finishBenchmark(results, session, interrupted, watcher);
    return printBenchmarkResults(results);
}

// The benchmark or the stability test, as the command line's options ask.
int runBenchmarkCommand(const CommandLine& commandLine, int argc, char** argv) {
    const Topology topology(libraryGroupSizes(), systemProcessors());
    MachineInfo machine = describeMachine(topology);
    const char* mode = modeOf(argc, argv);
    if (!commandLine.options) {
        machine.identity = machine.identity.only({});
        return reportCommandLine(commandLine, asksForJson(argc, argv), asksForOutput(argc, argv),
                                 mode, machine);
    }
    const Options& options = *commandLine.options;

    if (options.listCpus) {
        if (!options.json) std::fputs(topologyText(topology).c_str(), stdout);
        return publishDocument(topologyJson(machine, topology), options.json, options.output,
                               kExitSuccess);
    }

    const std::variant<RunPlan, int> plan = chooseRun(options, topology, machine, mode);
    if (const int* status = std::get_if<int>(&plan)) return *status;
    return runPlanned(options, topology, machine, std::get<RunPlan>(plan));
}

int runCommand(int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine(
        argc, argv,
        std::string("quarn ") + QUARN_TOOL_VERSION + " (library " + quarn_get_version() + ")");
    switch (commandLine.command) {
        case Command::compare:
            if (commandLine.handled) {
                return commandLine.exitStatus == kExitSuccess
                           ? kExitSuccess
                           : compareCommandLineFailure(commandLine.error, asksForJson(argc, argv));
            }
            return runCompare(commandLine.compare);
        case Command::chart:
            return commandLine.handled ? commandLine.exitStatus : runChart(commandLine.chart);
        case Command::summarize:
            return commandLine.handled ? commandLine.exitStatus
                                       : runSummarize(commandLine.summarize);
        case Command::run:
            break;
    }
    return runBenchmarkCommand(commandLine, argc, argv);
}

// Output that never arrived (a full disk, a closed or broken standard output) is a failure:
// everything written to standard output is flushed and the stream closed, and when either
// fails the command says so and fails with it.
int finishStandardOutput(int status) {
    errno = 0;
    std::cout.flush();  // the help and the version go through the C++ stream
    const bool streamFailed = !std::cout;
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    int error = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (error == 0) error = errno;
    if (streamFailed || !flushed || !closed) {
        std::fprintf(stderr, "quarn: cannot write to standard output%s%s\n", error != 0 ? ": " : "",
                     error != 0 ? std::strerror(error) : "");
        return status == kExitSuccess ? kExitFailure : status;
    }
    return status;
}

}  // namespace

}  // namespace quarn::cli

int main(int argc, char** argv) {
    int status = quarn::cli::kExitFailure;
    try {
        status = quarn::cli::runCommand(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarn: %s\n", e.what());
    }
    return quarn::cli::finishStandardOutput(status);
}
