// The quarn command: runs the benchmark through the library's C interface the way a person
// benchmarking a machine wants it, and checks the picture it rendered.
#include <quarn/quarn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

#include "cli/console/console_report.h"
#include "cli/console/progress.h"
#include "cli/console/terminal_text.h"
#include "cli/documents/chart_command.h"
#include "cli/documents/compare.h"
#include "cli/documents/document_output.h"
#include "cli/documents/json_document.h"
#include "cli/documents/summarize_command.h"
#include "cli/exit_status.h"
#include "cli/files/safe_write.h"
#include "cli/modes/benchmark_mode.h"
#include "cli/modes/benchmark_session.h"
#include "cli/modes/noise.h"
#include "cli/modes/stress_mode.h"
#include "cli/options.h"
#include "cli/processor_selection.h"
#include "cli/results.h"
#include "cli/system/identity.h"
#include "cli/system/instruction_sets.h"
#include "cli/system/interrupt.h"
#include "cli/system/system_info.h"
#include "cli/system/topology.h"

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
        if (std::strcmp(argv[i], "--list-cpus") == 0) return "list-cpus";
    }
    return "benchmark";
}

// Prints `message` on standard error and, for --json and --output, the failure document;
// returns the exit status.
int failBeforeRun(const Options& options, const char* mode, const MachineInfo& machine,
                  const std::optional<RunConditions>& conditions, const std::string& message,
                  int status) {
    std::fprintf(stderr, "quarn: %s\n", terminalLine(message).c_str());
    return publishDocument(failureJson(mode, machine, conditions, message, status), options.json,
                           options.output, status);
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
    std::vector<std::string> forms;
    for (const InstructionSet& form : libraryInstructionSets()) forms.push_back(form.name);
    return std::string("QUARN_ISA=") + asked + " was not followed (the tracer's forms are " +
           sentenceList(forms) + ", each only where the processor has it); this run uses " +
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
        return failBeforeRun(options, mode, machine, std::nullopt, wrongVendorText(machine),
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
    std::vector<PhaseResult> phases = benchmarkPhases(options, processors);
    if (!options.json && !options.quiet) {
        std::fputs((headerText(machine, phases) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    const bool bar = !options.quiet && standardErrorIsTerminal();
    ProgressDisplay progress(options.quiet ? ProgressStyle::none
                             : bar         ? ProgressStyle::bar
                                           : ProgressStyle::lines);
    BenchmarkSession session;
    // The stability test alternates two benchmark objects.
    const std::unique_ptr<BenchmarkSession> spare =
        options.mode == Mode::stress ? std::make_unique<BenchmarkSession>() : nullptr;
    std::atomic<bool> interrupted{false};
    // Declared after the sessions: ends before them, so no stop reaches a destroyed object.
    const InterruptWatcher watcher([&] {
        if (!interrupted.exchange(true)) {
            std::fputs(bar ? "\nquarn: stopping the run (a second interrupt quits at once)\n"
                           : "quarn: stopping the run (a second interrupt quits at once)\n",
                       stderr);
        }
        session.stop();
        if (spare) spare->stop();
    });
    const RunStart start{machine, plan.conditions, plan.warnings, systemIdsOf(topology)};
    const auto interruptStatus = [&] { return watcher.exitStatus(); };
    if (options.mode == Mode::stress) {
        return runStress(options, start, processors, session, *spare, progress, interrupted,
                         interruptStatus);
    }
    return runBenchmark(options, start, std::move(phases), session, progress, interrupted,
                        interruptStatus);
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

    if (options.mode == Mode::listCpus) {
        if (!options.json) std::fputs(topologyText(topology).c_str(), stdout);
        return publishDocument(topologyJson(machine, topology), options.json, options.output,
                               kExitSuccess);
    }

    // The picture is written before the document: one file for both would lose the picture.
    if (options.image && options.output && sameFile(*options.image, *options.output)) {
        machine.identity = machine.identity.only({});
        return failBeforeRun(options, mode, machine, std::nullopt,
                             "--image " + options.image->string() + " and --output " +
                                 options.output->string() +
                                 " name the same file; the document would replace the picture",
                             kExitUsage);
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
// everything written to standard output is flushed, and when that fails the command says so
// and fails with it; `error` then says why.
int flushStandardOutput(int status, std::string& error) {
    errno = 0;
    std::cout.flush();  // the help and the version go through the C++ stream
    const bool streamFailed = !std::cout;
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (streamFailed || !flushed) {
        int code = errno;
        if (code == 0) code = standardOutputFailure();
        error = std::string("cannot write to standard output") + (code != 0 ? ": " : "") +
                (code != 0 ? std::strerror(code) : "");
        std::fprintf(stderr, "quarn: %s\n", error.c_str());
        return status == kExitSuccess ? kExitFailure : status;
    }
    return status;
}

// Closes standard output, which may still lose what it was given (a file system that writes
// only on close): a failure as well.
int closeStandardOutput(int status, bool failedAlready) {
    errno = 0;
    if (std::fclose(stdout) == 0 || failedAlready) return status;
    std::fprintf(stderr, "quarn: cannot write to standard output%s%s\n", errno != 0 ? ": " : "",
                 errno != 0 ? std::strerror(errno) : "");
    return status == kExitSuccess ? kExitFailure : status;
}

}  // namespace

}  // namespace quarn::cli

int main(int argc, char** argv) {
    quarn::cli::ignoreBrokenPipes();
    int status = quarn::cli::kExitFailure;
    std::string error;
    try {
        status = quarn::cli::runCommand(argc, argv);
    } catch (const std::exception& e) {
        error = e.what();
        std::fprintf(stderr, "quarn: %s\n", quarn::cli::terminalLine(e.what()).c_str());
    }
    std::string outputError;
    status = quarn::cli::flushStandardOutput(status, outputError);
    if (error.empty()) error = outputError;
    // The document of --output last, with the status the process really returns; standard
    // output stays open for it, which --output /dev/stdout names.
    status = quarn::cli::finishDocumentFile(status, error);
    return quarn::cli::closeStandardOutput(status, !outputError.empty());
}
