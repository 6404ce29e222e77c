// `quarn list-cpus`: the processors and their topology.
#include "cli/commands/run_options.h"
#include "cli/commands/run_plan.h"
#include "cli/exit_status.h"
#include "cli/reporters/reporter.h"

namespace quarn::cli {

namespace {

// Reads the topology and passes it, with the machine's description, to the reporter; no processors
// are chosen and nothing is rendered.
int listProcessors(const Options&, const Reporting&, Reporter& reporter) {
    const Topology topology = readTopology();
    reporter.processorList(describeMachine(topology), topology);
    return kExitSuccess;
}

}  // namespace

// With these two bits alone, the subcommand declares no --quiet and no processor choice, and quarn
// --list-cpus refuses them.
extern const RunMode kListCpusRun{Mode::listCpus, kFiles | kJson, "list-cpus", listProcessors};

extern const Subcommand kListCpusSubcommand{
    "list-cpus",
    "Print the processors and their topology",
    "Prints the processors and their topology. The old form quarn --list-cpus does\n"
    "the same.",
    "Exit status: 0 printed; 1 writing --output failed; 2 bad command line.",
    26,
    declareMode<kListCpusRun>};

}  // namespace quarn::cli
