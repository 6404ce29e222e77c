// compare's document reader on any bytes: they either read as a result document, which then
// compares with itself at a ratio of 1 in every phase, or are refused with DocumentError and a
// message naming the file. A compared score is always a score (finite, above 0). Anything
// else (another exception, a crash, a hang, a sanitizer report) is a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/documents/compare.h"
#include "cli/documents/json_document.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_document.h"

using quarn::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn::cli;
    const std::optional<ResultDocument> document =
        quarn::fuzz::readFuzzedDocument(data, size, readResultDocumentText);
    if (!document) return 0;
    bool phaseLeftEmpty = false;
    for (const auto& [phase, runs] : document->phases) {
        phaseLeftEmpty = phaseLeftEmpty || runs.scores.empty();
        for (const double score : runs.scores) {
            require(std::isfinite(score) && score > 0.0, "a run without a score is compared");
        }
    }
    std::vector<DocumentComparison> comparisons;
    try {
        comparisons = compareDocuments({*document, *document});
    } catch (const CompareError& e) {
        require(phaseLeftEmpty, "a document could not be compared with itself");
        require(e.what()[0] != '\0', "a comparison was refused without a message");
        return 0;
    }
    require(!phaseLeftEmpty, "a phase without runs left was compared");
    for (const PhaseComparison& p : comparisons.at(0).phases) {
        require(p.ratio == 1.0, "a document against itself gives a ratio other than 1");
        require(p.interval.low <= p.interval.high, "an interval ends below its start");
    }
    require(!comparisonText(comparisons).empty(), "a comparison printed nothing");
    const std::string json = jsonText(comparisonJson(comparisons));
    require(nlohmann::json::accept(json), "the comparison's document is not JSON");
    return 0;
}
