#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/documents/summary_document.h"

// The fleet's view of many result documents: one entry per document (per node, when every
// node wrote one), the median and spread of the scores of each group of comparable nodes,
// and the nodes to look at: those that computed wrongly, those whose test failed, stopped
// or left processors untested, and those whose score is an outlier in its group.
namespace quarn::cli {

// A score is an outlier when it lies further from its group's median m than both
// k x 1.4826 x MAD (the median absolute deviation, scaled to estimate a standard deviation
// of normally spread scores) and minDeviationFraction x m, the second so that a group of
// nearly equal scores (a MAD near 0) does not flag ordinary noise. Groups of fewer than
// minGroupSize comparable scores are not judged.
struct OutlierRule {
    double k = 3.5;
    double minDeviationFraction = 0.05;
    std::size_t minGroupSize = 3;
};

inline constexpr double kMadToStandardDeviation = 1.4826;

enum class FlagKind {
    computedWrongly,
    failed,
    stopped,
    incomplete,
    outlier,
    partial,     // a stability test on fewer processors than the machine has
    noDocument,  // an expected node that wrote no document
    unreadable,  // a document that cannot be read
};

// What summarizeFleet judges by besides the outlier rule.
struct FleetRules {
    FleetRules(OutlierRule rule = {}) : outliers(rule) {}  // NOLINT: an outlier rule is rules
    OutlierRule outliers;
    // A stability test of part of a machine is what the site means (no "partial" flag).
    bool allowPartial = false;
    // The nodes that should each have written a document; none when not known, and then a
    // node that wrote none cannot be told.
    std::optional<std::vector<std::string>> expected;
};

struct NodeFlag {
    FlagKind kind;
    std::string text;  // e.g. "computed wrongly: 1 wrong row on processor 5"
};

// Nodes whose scores can be compared: the same mode, workload, instruction set, processor
// model and worker count.
struct ScoreGroup {
    std::string mode;
    std::string workload;
    std::string instructionSet;
    std::string processorModel;
    std::uint64_t workers = 0;
    std::size_t nodes = 0;  // the comparable scores in it
    double median = 0.0;
    double mad = 0.0;
    double min = 0.0;
    double max = 0.0;
    bool judged = false;  // at least minGroupSize nodes
    std::size_t outliers = 0;
};

struct NodeSummary {
    NodeRecord record;
    std::optional<std::size_t> group;  // index in FleetSummary::groups; none without a score
    std::vector<NodeFlag> flags;
};

// Machines that more than one node name claims (cloned system images share machine ids):
// noted, never merged or flagged.
struct SharedMachineId {
    std::string machineId;
    std::vector<std::string> nodes;
};

struct FleetSummary {
    OutlierRule rule;
    bool allowPartial = false;
    std::optional<std::vector<std::string>> expected;
    // One entry per document, and one per expected node without a document: by node name
    // (numbers in names by value), then file. The documents of one node name are one node.
    std::vector<NodeSummary> nodes;
    std::vector<ScoreGroup> groups;    // in the order of their first node
    std::size_t documents = 0;         // entries that stand for a file, read or not
    std::size_t nodeCount = 0;         // distinct node names, missing ones included
    std::size_t computedWrongly = 0;   // nodes: any of their documents computed wrongly
    std::size_t flaggedOtherwise = 0;  // flagged nodes that did not compute wrongly
    std::vector<SharedMachineId> sharedMachineIds;
    int exitStatus = 0;  // 0 nothing flagged, 3 a node computed wrongly, 5 flagged otherwise
};

// Groups, judges and flags the nodes. A group's statistics take one score per node name (the
// median of its documents); a node's worst document decides how it counts.
FleetSummary summarizeFleet(std::vector<NodeRecord> nodes, const FleetRules& rules);

// The median absolute deviation of `values` around `median`.
double medianAbsoluteDeviation(const std::vector<double>& values, double median);

// Whether `a` sorts before `b` as people sort names: runs of digits by their value, so that
// "node9" comes before "node10".
bool naturalLess(const std::string& a, const std::string& b);

// "stress, avx512, AMD EPYC, 4 workers" (and the picture when it is not the usual one).
std::string groupLabel(const ScoreGroup& group);

// One line per node, each group's median and spread, the flagged nodes with the reason and
// the closing count.
std::string fleetText(const FleetSummary& summary);

// The same as a document (mode "summarize").
nlohmann::ordered_json fleetJson(const FleetSummary& summary);

}  // namespace quarn::cli
