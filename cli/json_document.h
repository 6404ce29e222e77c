#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/results.h"
#include "cli/topology.h"

namespace quarn::cli {

// The version of the result documents' layout.
inline constexpr int kResultSchemaVersion = 1;

// The --json document of a run (its fields are described in the README).
nlohmann::ordered_json resultsJson(const Results& results);

// A document as the command prints it: indented by two, one line break at the end. Text that
// is not UTF-8 (a file name in another encoding) has its bad bytes replaced by U+FFFD
// rather than losing the document.
std::string jsonText(const nlohmann::ordered_json& document);

// The --list-cpus --json document.
nlohmann::ordered_json topologyJson(const MachineInfo& machine, const Topology& topology);

}  // namespace quarn::cli
