// Any text as a result document for `quarn summarize`: it is refused as JSON, refused by the
// document reader with SummaryInputError naming the file, or read into a record that the
// summary, its text, its document and its chart all take. Any other exception (a type the
// reader forgot to check), a crash or a sanitizer report is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/documents/fleet_summary.h"
#include "cli/documents/summary_chart.h"
#include "cli/documents/summary_document.h"
#include "cli/exit_status.h"
#include "tests/fuzz/fuzz_check.h"

using quarn::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn::cli;
    const nlohmann::json document = nlohmann::json::parse(data, data + size, nullptr, false);
    if (document.is_discarded()) return 0;
    NodeRecord record;
    try {
        record = readNodeRecord(document, "dir/fuzz.json");
    } catch (const SummaryInputError& e) {
        require(std::strncmp(e.what(), "dir/fuzz.json: ", 15) == 0 && e.what()[15] != '\0',
                "a refusal does not name the file, or says nothing after it");
        return 0;
    }
    require(!record.node.empty(), "a node without a name");
    require(record.mode == "benchmark" || record.mode == "stress", "a mode that was not checked");
    require(std::is_sorted(record.wrongProcessors.begin(), record.wrongProcessors.end()) &&
                std::adjacent_find(record.wrongProcessors.begin(), record.wrongProcessors.end()) ==
                    record.wrongProcessors.end(),
            "the processors of wrong rows are not ascending and distinct");
    require(record.wrongProcessors.empty() || record.computedWrongly(),
            "a processor of a wrong row without the node computing wrongly");

    // Three copies make a group that is judged.
    const FleetSummary summary = summarizeFleet({record, record, record}, {});
    require(summary.exitStatus == (record.computedWrongly()       ? kExitPictureMismatch
                                   : summary.flaggedOtherwise > 0 ? kExitNodeFlagged
                                                                  : kExitSuccess),
            "the exit status does not follow the flags");
    require(!fleetText(summary).empty(), "no text");
    require(!fleetJson(summary).dump().empty(), "no document");
    require(!fleetChartSvg(summary).empty(), "no chart");
    return 0;
}
