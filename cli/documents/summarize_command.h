#pragma once

#include "cli/options.h"

// `quarn summarize DOC|DIR ...`: the result documents of a fleet summarised, one line per
// node, with the nodes to look at flagged (see cli/documents/fleet_summary.h).
namespace quarn::cli {

// The whole subcommand; returns the exit status: 0 no node
// flagged, 3 a node computed wrongly, 5 a node flagged otherwise, 2 a bad command line or a
// document that cannot be read (nothing is summarised then), 1 the chart could not be
// written and no node was flagged.
int runSummarize(const SummarizeArguments& arguments);

}  // namespace quarn::cli
