// `quarn scaling [--curve]`: the benchmark on one worker and then all, or on 1, 2, 4, ...
#include "cli/commands/run_options.h"
#include "cli/commands/run_plan.h"

namespace quarn::cli {

extern const RunMode kScalingRun{
    Mode::scaling, kCpus | kPhysical | kRuns | kMinDuration | kImage | kCurve | kEveryFormat,
    "benchmark", runBenchmarkPhases};

extern const Subcommand kScalingSubcommand{
    "scaling",
    "One worker, then all; or 1, 2, 4, ... workers",
    "Runs one worker, then the chosen processors, and prints both scores and their\n"
    "ratio; with --curve, 1, 2, 4, ... workers up to the chosen processors, each\n"
    "score and the parallel efficiency. The old forms quarn --scaling and quarn\n"
    "--scaling-curve do the same.",
    kRunFooter,
    26,
    declareMode<kScalingRun>};

}  // namespace quarn::cli
