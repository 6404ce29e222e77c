#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/documents/svg_chart.h"
#include "cli/options.h"

// `quarn chart DOC.json OUT.svg`: a chart of a result document, as an SVG file.
namespace quarn::cli {

// `quarn chart DOCUMENT.json CHART.svg`; an argument left out stays empty.
struct ChartArguments {
    std::string document;
    std::string chart;
};

// The chart of the document in `file` (schema version 1 or 2): for a stability test the score
// of every run over the elapsed time, with the runs that computed wrongly marked and their
// processors named; for a benchmark run of several phases (--scaling, --scaling-curve) the
// median score against the number of workers, with the line of perfect scaling from the
// single worker, phases without runs left out. Throws DocumentError
// (cli/documents/document_reader.h) for a document that cannot be read or has neither,
// DocumentReadError when reading fails.
LineChart chartOfFile(const std::filesystem::path& file);
// The same for a document in memory, `name` standing for its file.
LineChart chartOfText(std::string_view text, const std::string& name);

// The whole subcommand; returns the exit status.
int runChart(const ChartArguments& arguments);

}  // namespace quarn::cli
