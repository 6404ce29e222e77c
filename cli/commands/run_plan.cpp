#include "cli/commands/run_plan.h"

#include <quarn/quarn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "cli/console/console_report.h"
#include "cli/console/progress.h"
#include "cli/console/terminal_text.h"
#include "cli/exit_status.h"
#include "cli/files/safe_write.h"
#include "cli/modes/benchmark_mode.h"
#include "cli/modes/benchmark_session.h"
#include "cli/modes/noise.h"
#include "cli/processor_selection.h"
#include "cli/reporters/reporter.h"
#include "cli/system/identity.h"
#include "cli/system/instruction_sets.h"
#include "cli/system/interrupt.h"
#include "cli/system/system_info.h"

namespace quarn::cli {

namespace {

std::vector<std::uint32_t> libraryGroupSizes() {
    std::vector<std::uint32_t> sizes;
    const std::uint32_t groups =
        std::min<std::uint32_t>(quarn_get_processor_group_count(), QUARN_MAX_PROCESSOR_GROUPS);
    for (std::uint32_t group = 0; group < groups; ++group) {
        sizes.push_back(quarn_get_processor_group_size(group));
    }
    return sizes;
}

}  // namespace

Topology readTopology() { return Topology(libraryGroupSizes(), systemProcessors()); }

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

namespace {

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

// Runs `body` as planned, Ctrl-C stopping it, and returns the exit status.
int runPlanned(const Options& options, const Topology& topology, const MachineInfo& machine,
               const RunPlan& plan, Reporter& reporter, bool spareSession,
               int (*body)(const PlannedRun& run)) {
    const bool bar = !options.quiet && standardErrorIsTerminal();
    ProgressDisplay progress(options.quiet ? ProgressStyle::none
                             : bar         ? ProgressStyle::bar
                                           : ProgressStyle::lines);
    BenchmarkSession session;
    // The stability test alternates two benchmark objects.
    const std::unique_ptr<BenchmarkSession> spare =
        spareSession ? std::make_unique<BenchmarkSession>() : nullptr;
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
    const std::function<int()> interruptStatus = [&] { return watcher.exitStatus(); };
    return body({options, start, plan.choice.processors, session, spare.get(), progress, reporter,
                 interrupted, interruptStatus});
}

}  // namespace

int refusedRun(Reporter& reporter, const char* mode, const std::string& error, int status) {
    const Topology topology = readTopology();
    MachineInfo machine = describeMachine(topology);
    machine.identity = machine.identity.only({});
    if (status != kExitSuccess) reporter.earlyFailure({mode, machine, std::nullopt, error, status});
    return status;
}

int runPlannedMode(const Options& options, const Reporting& reporting, Reporter& reporter,
                   bool spareSession, int (*body)(const PlannedRun& run)) {
    const Topology topology = readTopology();
    MachineInfo machine = describeMachine(topology);
    const char* mode = reporting.mode;

    // The picture is written before the files of the reports: one file for both would lose
    // the picture.
    for (const ReportFile& file : reporting.files) {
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
    return runPlanned(options, topology, machine, std::get<RunPlan>(plan), reporter, spareSession,
                      body);
}

int runBenchmarkPhases(const Options& options, const Reporting& reporting, Reporter& reporter) {
    return runPlannedMode(options, reporting, reporter, false, [](const PlannedRun& run) {
        return runBenchmark(run.options, run.start, benchmarkPhases(run.options, run.processors),
                            run.session, run.progress, run.reporter, run.interrupted,
                            run.interruptStatus);
    });
}

}  // namespace quarn::cli
