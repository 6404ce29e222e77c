// `quarn run`, which quarn alone does as well: the benchmark.
#include "cli/commands/run_options.h"
#include "cli/commands/run_plan.h"

namespace quarn::cli {

extern const RunMode kBenchmarkRun{
    Mode::benchmark, kCpus | kSingle | kPhysical | kRuns | kMinDuration | kImage | kEveryFormat,
    "benchmark", runBenchmarkPhases};

extern const Subcommand kRunSubcommand{
    "run",
    "Run the benchmark (the default)",
    "Runs the benchmark: one worker on each chosen processor, repeated until the\n"
    "median score is stable, and checks the picture. quarn alone does the same.",
    kRunFooter,
    26,
    declareMode<kBenchmarkRun>};

}  // namespace quarn::cli
