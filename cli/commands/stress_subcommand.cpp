// `quarn stress DURATION`: the stability test at full load.
#include "cli/commands/run_options.h"
#include "cli/commands/run_plan.h"
#include "cli/modes/stress_mode.h"

namespace quarn::cli {

namespace {

// Passing true asks runPlannedMode for the second session; the lambda relies on it when it
// dereferences run.spare, which is null for a mode that passes false. The lambda captures nothing
// because the body parameter is a plain function pointer, so whatever it needs comes through
// PlannedRun.
int runStressTest(const Options& options, const Reporting& reporting, Reporter& reporter) {
    // The test alternates two benchmark objects.
    return runPlannedMode(options, reporting, reporter, true, [](const PlannedRun& run) {
        return runStress(run.options, run.start, run.processors, run.session, *run.spare,
                         run.progress, run.reporter, run.interrupted, run.interruptStatus);
    });
}

}  // namespace

extern const RunMode kStressRun{
    // The mask takes kDuration where the benchmark's entry takes kRuns and kMinDuration.
    Mode::stress, kCpus | kSingle | kPhysical | kDuration | kStopOnError | kVariants | kEveryFormat,
    "stress", runStressTest};

// A namespace-scope const has internal linkage by default; extern lets the declaration in
// subcommands.cpp link to this entry.
extern const Subcommand kStressSubcommand{
    "stress",
    "Stability test at full load for DURATION",
    "Stability test at full load: repeats the run until DURATION (30s, 5m, 1h) is\n"
    "over and checks every row, naming the processor of a wrong one. The old form\n"
    "quarn --stress DURATION does the same.",
    "No pause between rows: every chosen processor is kept fully busy.\n\n"
    "Exit status: 0 every row of every run right and every processor tested at\n"
    "full load; 1 the library, the system or writing --output failed, or the test\n"
    "was incomplete (a processor not tested at full load for the whole test); 2 bad\n"
    "command line, nothing run; 3 a wrong row in any run; 4 this build does not run\n"
    "on this processor's vendor; 130 stopped by Ctrl-C (128 + the signal's number\n"
    "for other stops: 143 terminated, 129 hung up).",
    26,
    declareMode<kStressRun>};

}  // namespace quarn::cli
