#pragma once

#include <nlohmann/json.hpp>

#include "cli/results.h"
#include "cli/topology.h"

namespace quarn::cli {

// The --json document of a run (its fields are described in the README).
nlohmann::ordered_json resultsJson(const Results& results);

// The --list-cpus --json document.
nlohmann::ordered_json topologyJson(const MachineInfo& machine, const Topology& topology);

}  // namespace quarn::cli
