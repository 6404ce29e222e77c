#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/svg_chart.h"

// `quarn chart DOC.json OUT.svg`: a chart of a result document, as an SVG file.
namespace quarn::cli {

// The chart of a document: for a stability test the score of every run over the elapsed time,
// with the runs that computed wrongly marked and their processors named; for a benchmark run
// of several phases (--scaling) the median score against the number of workers, with the line
// of perfect scaling from the single worker. Throws std::runtime_error when the document has
// neither.
LineChart chartOf(const nlohmann::json& document);

// The whole subcommand: arguments after "chart"; returns the exit status.
int runChart(const std::vector<std::string>& arguments);

}  // namespace quarn::cli
