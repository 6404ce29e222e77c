#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/results.h"
#include "cli/topology.h"

namespace quarn::cli {

// The version of the result documents' layout (cli/quarn-result.schema.json): raised when a
// field is renamed, removed or changes its type; new fields alone leave it.
inline constexpr int kResultSchemaVersion = 1;

// The start every result document shares, in both modes: schemaVersion, mode ("benchmark" or
// "stress"), tool, library, machine and conditions (null when they were not read, as after a
// bad command line).
nlohmann::ordered_json documentHead(const char* mode, const MachineInfo& machine,
                                    const std::optional<RunConditions>& conditions);

// One entry of a document's `summary`, the same in both modes: the phase, its workers, and
// the median, min, max, mean and CV (a fraction) of its scores; the score is null for a
// phase without runs.
nlohmann::ordered_json summaryJson(const std::string& phase, std::size_t workers,
                                   const Summary& scores);

// "available", "list", "single" or "physical": how the processors were chosen.
const char* selectionName(Selection selection);

// The --json document of a run (its fields are described in the README).
nlohmann::ordered_json resultsJson(const Results& results);

// The document for a command that failed before it had anything else to say: the shared
// head, no runs, the error and the exit status.
nlohmann::ordered_json failureJson(const char* mode, const MachineInfo& machine,
                                   const std::optional<RunConditions>& conditions,
                                   const std::string& error, int exitStatus);

// A document as the command prints it: indented by two, one line break at the end. Text that
// is not UTF-8 (a file name in another encoding) has its bad bytes replaced by U+FFFD
// rather than losing the document.
std::string jsonText(const nlohmann::ordered_json& document);

// The --list-cpus --json document.
nlohmann::ordered_json topologyJson(const MachineInfo& machine, const Topology& topology);

}  // namespace quarn::cli
