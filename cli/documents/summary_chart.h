#pragma once

#include <string>

#include "cli/documents/fleet_summary.h"

namespace quarn::cli {

// The fleet's scores as an SVG document (800 x 500 user units, in the style of the command's
// other charts): one dot per node that has a score, the nodes ordered by group and then by
// name, each group in its own colour with its median as a dashed line over its nodes, and the
// flagged nodes circled in red, the first of them named.
std::string fleetChartSvg(const FleetSummary& summary);

}  // namespace quarn::cli
