#pragma once

#include <string>

#include "cli/results.h"
#include "cli/system/topology.h"

namespace quarn::cli {

// The texts the command prints for people. Each returns whole lines.

// The machine and what is about to run.
std::string headerText(const MachineInfo& machine, const std::vector<PhaseResult>& phases);
// One line for one run when runs are repeated.
std::string runLineText(const PhaseResult& phase, const RunResult& run);
// The results after the last run: score (or scores), spread, wall time, picture verdict.
std::string resultsText(const Results& results);
// The --list-cpus table.
std::string topologyText(const Topology& topology);
// "not tested: processors 3,5 (the system would not start their worker threads)", for the
// worker slots `slots` of a run on `processors`.
std::string notTestedText(const std::vector<std::uint64_t>& processors,
                          const std::vector<std::uint32_t>& slots);
// "processor 0", "2 workers on processors 0-1".
std::string workersText(const std::vector<std::uint64_t>& processors);
// "single worker", "4 workers" with --scaling; "" for the whole run.
std::string phaseTitle(const PhaseResult& phase);

}  // namespace quarn::cli
