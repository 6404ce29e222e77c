#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// `quarn summarize DOC|DIR ...`: the result documents of a fleet summarised, one line per
// node, with the nodes to look at flagged (see cli/documents/fleet_summary.h).
namespace quarn::cli {

// `quarn summarize [--json] [--chart FILE.svg] [--outlier-k K] [--outlier-min-percent P]
// [--expect FILE] [--allow-partial] DOC|DIR ...`
struct SummarizeArguments {
    std::vector<std::string> inputs;
    bool json = false;
    std::optional<std::filesystem::path> chart;
    // The fleet's metrics for Prometheus's textfile collector, written after the summary.
    std::optional<std::filesystem::path> metrics;
    std::optional<double> outlierK;
    std::optional<double> outlierMinPercent;
    // The nodes that should have written a document, one name a line; without it, a results
    // folder's expected-nodes file.
    std::optional<std::filesystem::path> expect;
    bool allowPartial = false;
};

// The whole subcommand; returns the exit status: 0 no node
// flagged, 3 a node computed wrongly, 5 a node flagged otherwise, 2 a bad command line or a
// document that cannot be read (nothing is summarised then), 1 the chart could not be
// written and no node was flagged.
int runSummarize(const SummarizeArguments& arguments);

}  // namespace quarn::cli
