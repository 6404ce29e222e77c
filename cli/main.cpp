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
#include "cli/reporters/formats.h"
#include "cli/reporters/publisher.h"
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

// Prints `message` on standard error and tells the reporters (the failure document of --json
// and --output); returns the exit status.
int failBeforeRun(Reporter& reporter, const char* mode, const MachineInfo& machine,
                  const std::optional<RunConditions>& conditions, const std::string& message,
                  int status) {
    std::fprintf(stderr, "quarn: %s\n", terminalLine(message).c_str());
    reporter.earlyFailure({mode, machine, conditions, message, status});
    return status;
}

std::vector<std::uint32_t> systemIdsOf(const Topology& topology) {
    std::vector<std::uint32_t> ids;
    for (const Processor& p : topology.processors()) {
        ids.push_back(p.systemId.value_or(static_cast<std::uint32_t>(p.number)));
    }
    return ids;
}

// A command line that was not run (its message already written): a refused one is told to
// the reporters (the failure document of --json and --output). Returns its exit status.
int reportCommandLine(const CommandLine& commandLine, Reporter& reporter,
                      const MachineInfo& machine) {
    if (commandLine.exitStatus != kExitSuccess) {
        reporter.earlyFailure({commandLine.reporting.mode, machine, std::nullopt, commandLine.error,
                               commandLine.exitStatus});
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
                                     MachineInfo& machine, const char* mode, Reporter& reporter) {
    RunPlan plan;
    try {
        plan.choice = chooseProcessors(options, topology);
    } catch (const SelectionError& e) {
        machine.identity = machine.identity.only({});
        return failBeforeRun(reporter, mode, machine, std::nullopt, e.what(), kExitUsage);
    }
    machine.identity = machine.identity.only(plan.choice.processors);
    if (!plan.choice.warning.empty()) warn(plan.warnings, "cores-unknown", plan.choice.warning);
    const std::string repeats = repeatedProcessorsWarning(plan.choice.processors);
    if (!repeats.empty()) warn(plan.warnings, "repeated-processors", repeats);
    if (machine.vendor != machine.builtForVendor) {
        return failBeforeRun(reporter, mode, machine, std::nullopt, wrongVendorText(machine),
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
               const RunPlan& plan, Reporter& reporter) {
    const std::vector<std::uint64_t>& processors = plan.choice.processors;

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
        return runStress(options, start, processors, session, *spare, progress, reporter,
                         interrupted, interruptStatus);
    }
    return runBenchmark(options, start, benchmarkPhases(options, processors), session, progress,
                        reporter, interrupted, interruptStatus);
}

// The benchmark or the stability test, as the command line's options ask.
int runBenchmarkCommand(const CommandLine& commandLine, Reporter& reporter) {
    const Topology topology(libraryGroupSizes(), systemProcessors());
    MachineInfo machine = describeMachine(topology);
    const char* mode = commandLine.reporting.mode;
    if (!commandLine.options) {
        machine.identity = machine.identity.only({});
        return reportCommandLine(commandLine, reporter, machine);
    }
    const Options& options = *commandLine.options;

    if (options.mode == Mode::listCpus) {
        reporter.processorList(machine, topology);
        return kExitSuccess;
    }

    // The picture is written before the files of the reports: one file for both would lose
    // the picture.
    for (const ReportFile& file : commandLine.reporting.files) {
        if (options.image && sameFile(*options.image, file.path)) {
            machine.identity = machine.identity.only({});
            return failBeforeRun(reporter, mode, machine, std::nullopt,
                                 "--image " + options.image->string() + " and " + file.option +
                                     " " + file.path.string() +
                                     " name the same file; the document would replace the "
                                     "picture",
                                 kExitUsage);
        }
    }

    const std::variant<RunPlan, int> plan = chooseRun(options, topology, machine, mode, reporter);
    if (const int* status = std::get_if<int>(&plan)) return *status;
    return runPlanned(options, topology, machine, std::get<RunPlan>(plan), reporter);
}

int runCommand(int argc, char** argv, Publisher& publisher) {
    const CommandLine commandLine = parseCommandLine(
        argc, argv,
        std::string("quarn ") + QUARN_TOOL_VERSION + " (library " + quarn_get_version() + ")");
    switch (commandLine.command) {
        case Command::compare:
            if (commandLine.handled) {
                return commandLine.exitStatus == kExitSuccess
                           ? kExitSuccess
                           : compareCommandLineFailure(commandLine.error, commandLine.compare.json);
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
    publisher.add(chooseReporters(commandLine.reporting));
    return runBenchmarkCommand(commandLine, publisher);
}

}  // namespace

}  // namespace quarn::cli

int main(int argc, char** argv) {
    quarn::cli::ignoreBrokenPipes();
    int status = quarn::cli::kExitFailure;
    std::string error;
    quarn::cli::Publisher publisher;
    try {
        status = quarn::cli::runCommand(argc, argv, publisher);
    } catch (const std::exception& e) {
        error = e.what();
        std::fprintf(stderr, "quarn: %s\n", quarn::cli::terminalLine(e.what()).c_str());
    }
    // Standard output flushed, the files of --output and the like written with the status the
    // process really returns, standard output closed.
    return publisher.closeStandardOutput(publisher.finish(status, error));
}
