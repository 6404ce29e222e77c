/*
 * Turns a saved result document into an SVG line chart. runChart checks the command line, parses
 * the document, has chartOf build a LineChart and svgChart render it as text, and touches the
 * output only after all of that has succeeded. chartOf checks the schema version and picks the
 * chart by the document's mode: "stress" gives the score over time, "benchmark" the score over the
 * number of workers. Problems in the document surface as exceptions, which runChart reports with
 * the usage status; files that cannot be read or written give the failure status.
 */
#include "cli/chart_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "cli/exit_status.h"
#include "cli/json_document.h"

namespace quarn::cli {

using nlohmann::json;

namespace {

// Processor and day are added only where the document has them. The document must be a JSON
// object, since value() throws on other types; chartOf checks this before it calls a chart
// builder.
std::string titleOf(const json& document, const std::string& what) {
    std::string title = "quarn " + what;
    const json machine = document.value("machine", json::object());
    if (machine.is_object() && machine.value("processor", std::string()) != "") {
        title += " - " + machine.value("processor", std::string());
    }
    const json conditions = document.value("conditions", json());
    if (conditions.is_object()) {
        const std::string when = conditions.value("timestampUtc", std::string());
        // The first ten characters of an ISO 8601 timestamp are its date; a shorter text cannot
        // hold one and is left out.
        if (when.size() >= 10) title += " - " + when.substr(0, 10);
    }
    return title;
}

LineChart stressChart(const json& document) {
    LineChart chart;
    chart.title = titleOf(document, "stability test");
    chart.xLabel = "elapsed time (s)";
    chart.yLabel = "score (points, higher is better)";
    ChartSeries scores{"score of each run", {}, "#1f77b4", false, true};
    double elapsed = 0.0;
    for (const json& run : document.value("runs", json::array())) {
        if (!run.is_object() || !run.contains("score") || !run["score"].is_number()) continue;
        // Each point sits at the end of its run: charted runs of 10 and 12 seconds land at x = 10
        // and x = 22.
        elapsed += run.value("wallSeconds", 0.0);
        const ChartPoint at{elapsed, run["score"].get<double>()};
        scores.points.push_back(at);
        if (run.value("wrongRowCount", 0) > 0) {
            // The set drops repeats and sorts: wrong rows from processors 3, 1 and 3 give the note
            // "wrong: processors 1, 3". Rows without an integer processor add nothing, and if no
            // processor is known the note becomes "wrong rows".
            std::set<long long> processors;
            for (const json& row : run.value("wrongRows", json::array())) {
                if (row.is_object() && row.contains("processor") &&
                    row["processor"].is_number_integer()) {
                    processors.insert(row["processor"].get<long long>());
                }
            }
            std::string note = "wrong: processor";
            if (processors.size() != 1) note += "s";
            bool first = true;
            for (const long long p : processors) {
                note += (first ? " " : ", ") + std::to_string(p);
                first = false;
            }
            if (processors.empty()) note = "wrong rows";
            chart.marks.push_back({at, note});
        }
    }
    if (scores.points.empty())
        throw std::runtime_error("the stability test has no completed run to chart");
    chart.series.push_back(scores);
    return chart;
}

LineChart scalingChart(const json& document) {
    LineChart chart;
    chart.title = titleOf(document, "scaling");
    chart.xLabel = "workers";
    chart.xWhole = true;
    chart.yLabel = "median score (points, higher is better)";
    ChartSeries measured{"median score", {}, "#1f77b4", false, true};
    double single = 0.0;
    for (const json& phase : document.value("summary", json::array())) {
        if (!phase.is_object()) continue;
        const double workers = phase.value("workers", 0.0);
        const json score = phase.value("score", json::object());
        // A phase without a positive worker count or a numeric median is passed over and does not
        // fail the whole chart.
        if (workers <= 0.0 || !score.is_object() || !score.contains("median") ||
            !score["median"].is_number()) {
            continue;
        }
        const double median = score["median"].get<double>();
        measured.points.push_back({workers, median});
        // The base of the perfect line. It stays 0 when no phase ran with one worker, and the
        // chart then shows the measured line alone.
        if (workers == 1.0) single = median;
    }
    if (measured.points.size() < 2) {
        throw std::runtime_error(
            "the document has fewer than two phases to chart (run quarn with --scaling)");
    }
    // The summary may list its phases in any order, but a line has to join them by rising worker
    // count.
    std::sort(measured.points.begin(), measured.points.end(),
              [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
    chart.series.push_back(measured);
    if (single > 0.0) {
        ChartSeries perfect{
            "perfect scaling (workers x the single worker's score)", {}, "#7f7f7f", true, false};
        // With a single-worker median of 500, the point at 4 workers lies at 2000.
        for (const ChartPoint& p : measured.points) perfect.points.push_back({p.x, single * p.x});
        chart.series.push_back(perfect);
    }
    return chart;
}

}  // namespace

LineChart chartOf(const json& document) {
    if (!document.is_object() || !document.contains("schemaVersion") ||
        !readableSchemaVersion(document["schemaVersion"])) {
        throw std::runtime_error("not a result document of this quarn (schema version " +
                                 std::to_string(kOldestResultSchemaVersion) + " to " +
                                 std::to_string(kResultSchemaVersion) + ")");
    }
    const std::string mode = document.value("mode", std::string());
    if (mode == "stress") return stressChart(document);
    if (mode == "benchmark") return scalingChart(document);
    throw std::runtime_error("a document of mode \"" + mode + "\" has no chart");
}

int runChart(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(
            "Usage: quarn chart DOCUMENT.json CHART.svg\n"
            "Draws a result document (quarn --json) as an SVG chart: the stability test's\n"
            "score over time with wrong runs marked, or the score against the number of\n"
            "workers of a --scaling run with the line of perfect scaling.\n",
            stdout);
        return kExitSuccess;
    }
    // A leading dash marks an option, and this command takes none besides help, so such an
    // argument is refused and not used as a file name.
    if (arguments.size() != 2 || arguments[0].empty() || arguments[0][0] == '-' ||
        arguments[1].empty() || arguments[1][0] == '-') {
        std::fputs(
            "quarn chart: give a result document and the SVG file to write (quarn chart --help)\n",
            stderr);
        return kExitUsage;
    }
    const std::filesystem::path out = arguments[1];
    // This also catches swapped arguments, where the chart would otherwise replace the JSON
    // document.
    if (out.extension() != ".svg") {
        std::fputs("quarn chart: the chart's file name must end in .svg\n", stderr);
        return kExitUsage;
    }
    std::ifstream in(arguments[0]);
    if (!in) {
        std::fprintf(stderr, "quarn chart: cannot read %s\n", arguments[0].c_str());
        return kExitFailure;
    }
    std::string svg;
    try {
        svg = svgChart(chartOf(json::parse(in)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarn chart: %s: %s\n", arguments[0].c_str(), e.what());
        return kExitUsage;
    }
    // Written beside the target and renamed, so that no half-written chart is left.
    std::filesystem::path temporary = out;
    temporary += ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << svg;
        // Closing flushes the buffer, so a full disk may show only here and the check has to
        // follow it. The same check catches a file that could not be opened.
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            std::fprintf(stderr, "quarn chart: cannot write %s\n", out.string().c_str());
            return kExitFailure;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, out, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        std::fprintf(stderr, "quarn chart: cannot write %s\n", out.string().c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace quarn::cli
