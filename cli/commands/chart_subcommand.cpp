// `quarn chart DOCUMENT.json CHART.svg`: a result document drawn as an SVG chart.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/commands/subcommand.h"
#include "cli/documents/chart_command.h"

namespace quarn::cli {

namespace {

// Reads the two paths into one ChartArguments and hands it to runChart, whose return value becomes
// the exit status; the publisher goes unused.
class ChartInvocation final : public Invocation {
   public:
    explicit ChartInvocation(CLI::App& app) {
        // CLI11 fills positionals in the order they are added, so the document has to come before
        // the chart. It keeps references to both strings, so this object must not move before
        // parsing is over.
        app.add_option("document", arguments_.document, "The result document to draw")
            ->type_name("DOCUMENT.json");
        app.add_option("chart", arguments_.chart, "The SVG file to write")->type_name("CHART.svg");
    }

    int run(Publisher&) const override { return runChart(arguments_); }

   private:
    ChartArguments arguments_;
};

}  // namespace

// Without extern, a const at namespace scope would be visible in this file only.
extern const Subcommand kChartSubcommand{
    "chart",
    "Draw a result document as an SVG chart",
    "Draws a result document (quarn --json) as an SVG chart: the stability test's\n"
    "score over time with wrong runs marked, or the score against the number of\n"
    "workers of a --scaling run with the line of perfect scaling.",
    "Exit status: 0 drawn, 2 a bad command line or a document that cannot be read\n"
    "or has nothing to chart, 1 the system failed to read or write a file.",
    26,
    declareWith<ChartInvocation>};

}  // namespace quarn::cli
