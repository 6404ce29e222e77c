#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/results.h"
#include "cli/system/topology.h"

namespace quarn::cli {

// A field that may be unknown: its value, or null. `value` is anything that tests as present
// and dereferences to the value (std::optional, a pointer).
inline nlohmann::ordered_json valueOrNull(const auto& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
// A text that may be unset (empty): the text, or null.
inline nlohmann::ordered_json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// The version of the result documents' layout (cli/documents/quarn-result.schema.json): raised when
// a field is renamed, removed or changes its type; new fields alone leave it.
inline constexpr int kResultSchemaVersion = 2;
// The oldest layout the readers (compare, chart) still take: version 1 differs only in its
// warnings (plain strings) and in having no identity.
inline constexpr int kOldestResultSchemaVersion = 1;
// True for a schemaVersion value the readers take.
inline bool readableSchemaVersion(const nlohmann::json& version) {
    return version.is_number_integer() && version.get<long long>() >= kOldestResultSchemaVersion &&
           version.get<long long>() <= kResultSchemaVersion;
}

// The start every result document shares, in every mode: schemaVersion, mode ("benchmark",
// "stress" or "list-cpus"), tool, library, machine, identity and conditions (null when they
// were not read, as after a bad command line or for a processor list).
nlohmann::ordered_json documentHead(const char* mode, const MachineInfo& machine,
                                    const std::optional<RunConditions>& conditions);

// The warnings as the documents list them: {"code": ..., "text": ...} each.
nlohmann::ordered_json warningsJson(const std::vector<Warning>& warnings);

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
// head, no runs (for "list-cpus": no processors and no conditions), the error and the exit
// status.
nlohmann::ordered_json failureJson(const char* mode, const MachineInfo& machine,
                                   const std::optional<RunConditions>& conditions,
                                   const std::string& error, int exitStatus);

// A document as the command prints it: indented by two, one line break at the end. Text that
// is not UTF-8 (a file name in another encoding) has its bad bytes replaced by U+FFFD
// rather than losing the document.
std::string jsonText(const nlohmann::ordered_json& document);

// The --list-cpus --json document: the shared head without conditions, every processor, a
// null error and exit status 0.
nlohmann::ordered_json topologyJson(const MachineInfo& machine, const Topology& topology);

}  // namespace quarn::cli
