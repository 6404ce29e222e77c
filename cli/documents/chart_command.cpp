/*
 * Turns a result document into a line chart and writes it as SVG. The document is read through a
 * plan whose callbacks collect runs and phases in one ChartData as they stream past, while a few
 * small fields are kept for the mode and the title. Once reading is over, the mode decides whether
 * the collected runs or the collected phases become the chart. The chart functions report trouble
 * by exceptions; runChart turns those into a message on standard error and an exit status.
 */
#include "cli/documents/chart_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "cli/console/terminal_text.h"
#include "cli/documents/document_reader.h"
#include "cli/exit_status.h"
#include "cli/files/safe_write.h"

namespace quarn::cli {

using nlohmann::json;

namespace {

// A run's note names this many of its processors at most.
constexpr std::size_t kProcessorsNamed = 8;

// What a chart takes from a document, gathered while its runs and phases are read.
struct ChartData {
    // Stands at the head of error messages, so it must be set before the first element is read.
    std::string name;  // of the file
    // The stability test's runs: the score at the end of each, and the sum of their wall
    // times (where a document does not say when each ended).
    double elapsedSeconds = 0.0;
    std::vector<ChartPoint> scores;
    // Each mark repeats the point of its run in scores, so the two coincide on the chart.
    std::vector<ChartMark> marks;
    // A benchmark run's phases: the median score against the workers.
    std::vector<ChartPoint> medians;
    // Stays 0 when no phase had one worker; scalingChart then leaves out the perfect line.
    double singleMedian = 0.0;
};

// The set gives each processor once, in ascending order. Ten processors 0 to 9 give "wrong:
// processors 0, 1, 2, 3, 4, 5, 6, 7 and 2 more". An empty set means the rows named no processor,
// and the note says only that rows were wrong.
std::string wrongRowsNote(const std::set<std::int64_t>& processors) {
    if (processors.empty()) return "wrong rows";
    std::string note = processors.size() == 1 ? "wrong: processor" : "wrong: processors";
    std::size_t named = 0;
    for (const std::int64_t p : processors) {
        if (named == kProcessorsNamed) {
            note += " and " + std::to_string(processors.size() - named) + " more";
            break;
        }
        note += (named++ == 0 ? " " : ", ") + std::to_string(p);
    }
    return note;
}

// Adds one point per run, and a mark as well when the run has wrong rows. Calls must follow the
// order of the runs, because elapsedSeconds carries over from one to the next.
void readRun(ChartData& data, const json& element, const std::string& where) {
    const DocumentObject run(element, data.name, where);
    const double score = run.number("score");
    const double seconds = run.number("wallSeconds");
    if (seconds < 0.0) run.fail("wallSeconds", "a time of 0 or more was expected");
    // Added before the point is made, so that a run stands at its end: runs of 10 and 12 seconds
    // without a recorded end are placed at 10 and 22.
    data.elapsedSeconds += seconds;
    // Each time may be finite and the sum still overflow to infinity, which has no place on an
    // axis.
    if (!std::isfinite(data.elapsedSeconds)) {
        run.fail("wallSeconds", "the runs' times add up beyond the range of numbers");
    }
    // A run stands where it ended in the test. The runs of a stability test overlap, so
    // their wall times add up past the test's end: only documents that do not record the end
    // are placed by that sum.
    const std::optional<double> end = run.optionalNumber("endSeconds");
    // Written as a negation so that NaN, for which every ordered comparison is false, would be
    // refused too.
    if (end && !(*end >= 0.0)) run.fail("endSeconds", "a time of 0 or more was expected");
    const ChartPoint at{end.value_or(data.elapsedSeconds), score};
    data.scores.push_back(at);
    const std::int64_t wrong = run.optionalInteger("wrongRowCount").value_or(0);
    if (wrong < 0) run.fail("wrongRowCount", "a count of 0 or more was expected");
    // The count decides whether there is a mark; wrongRows only supplies the processors for its
    // note.
    if (wrong == 0) return;
    std::set<std::int64_t> processors;
    if (const auto rows = run.optionalArray("wrongRows")) {
        std::size_t index = 0;
        for (const json& item : rows->get()) {
            const DocumentObject row(item, data.name,
                                     run.where("wrongRows") + "[" + std::to_string(index++) + "]");
            // A row without a processor adds nothing to the note, but the run is still marked.
            if (const std::optional<std::int64_t> p = row.optionalInteger("processor")) {
                processors.insert(*p);
            }
        }
    }
    data.marks.push_back({at, wrongRowsNote(processors)});
}

void readPhase(ChartData& data, const json& element, const std::string& where) {
    const DocumentObject phase(element, data.name, where);
    const double workers = phase.number("workers");
    if (!(workers >= 1.0)) phase.fail("workers", "a count of 1 or more was expected");
    // A missing count is accepted, and the phase is then judged by whether it has a score.
    const std::optional<std::int64_t> runs = phase.optionalInteger("runs");
    if (runs && *runs < 0) phase.fail("runs", "a count of 0 or more was expected");
    const std::optional<DocumentObject> score = phase.optionalObject("score");
    // A phase without runs (the run failed before it) has no score to draw; older documents
    // gave it a score of 0 all the same.
    if (!score || (runs && *runs == 0)) return;
    const double median = score->number("median");
    data.medians.push_back({workers, median});
    // Kept aside as the slope of the perfect line; if several phases have one worker, the last one
    // counts.
    if (workers == 1.0) data.singleMedian = median;
}

// Each missing or empty part is left out together with its dash, so the title may be just "quarn
// scaling".
std::string titleOf(const DocumentObject& document, const std::string& what) {
    std::string title = "quarn " + what;
    if (const std::optional<DocumentObject> machine = document.optionalObject("machine")) {
        const std::string processor = machine->optionalText("processor").value_or("");
        if (!processor.empty()) title += " - " + processor;
    }
    if (const std::optional<DocumentObject> conditions = document.optionalObject("conditions")) {
        const std::string when = conditions->optionalText("timestampUtc").value_or("");
        // Keeps the first ten characters, the length of a date written YYYY-MM-DD. The length test
        // leaves out a shorter text altogether.
        if (when.size() >= 10) title += " - " + when.substr(0, 10);
    }
    return title;
}

// Moves the scores and marks out of data, so data cannot serve for a second chart.
LineChart stressChart(const DocumentObject& document, ChartData& data) {
    if (data.scores.empty()) {
        throw DocumentError(data.name + ": the stability test has no completed run to chart");
    }
    LineChart chart;
    chart.title = titleOf(document, "stability test");
    chart.xLabel = "elapsed time (s)";
    chart.yLabel = "score (points, higher is better)";
    chart.series.push_back({"score of each run", std::move(data.scores), "#1f77b4", false, true});
    chart.marks = std::move(data.marks);
    return chart;
}

// Two points are the least that make a line. Unlike stressChart it copies the medians, because the
// perfect line is computed from them afterwards.
LineChart scalingChart(const DocumentObject& document, ChartData& data) {
    if (data.medians.size() < 2) {
        throw DocumentError(data.name +
                            ": the document has fewer than two phases with runs to chart (run "
                            "quarn with --scaling or --scaling-curve)");
    }
    LineChart chart;
    chart.title = titleOf(document, "scaling");
    chart.xLabel = "workers";
    chart.xWhole = true;
    chart.yLabel = "median score (points, higher is better)";
    // Phases arrive in document order; the line has to run from few workers to many.
    std::sort(data.medians.begin(), data.medians.end(),
              [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
    chart.series.push_back({"median score", data.medians, "#1f77b4", false, true});
    // A median of 1000 for one worker puts the perfect line at 4000 for four workers. Without a
    // positive median there is no slope to draw.
    if (data.singleMedian > 0.0) {
        ChartSeries perfect{
            "perfect scaling (workers x the single worker's score)", {}, "#7f7f7f", true, false};
        for (const ChartPoint& p : data.medians) {
            perfect.points.push_back({p.x, data.singleMedian * p.x});
        }
        // Beyond the range of numbers it cannot be drawn.
        if (std::all_of(perfect.points.begin(), perfect.points.end(),
                        [](const ChartPoint& p) { return std::isfinite(p.y); })) {
            chart.series.push_back(std::move(perfect));
        }
    }
    return chart;
}

// Reads a document through `read` (a file or text) with the plan of a chart.
template <typename Read>
LineChart readChart(const std::string& name, Read read) {
    // The callbacks below hold references to data and name, so the plan must not outlive this
    // call. Both streams are registered whatever the mode, as the mode is itself part of the
    // document; only the choice at the end tells which list is used.
    ChartData data;
    data.name = name;
    DocumentPlan plan;
    plan.keep("schemaVersion")
        .keep("mode")
        .keep("machine.processor")
        .keep("conditions.timestampUtc")
        .stream("runs", {"score", "wallSeconds", "endSeconds", "wrongRowCount", "wrongRows"},
                [&](const json& run, const std::string& where) { readRun(data, run, where); })
        .stream("summary", {"workers", "runs", "score"},
                [&](const json& phase, const std::string& where) { readPhase(data, phase, where); })
        .checkFirst([&](const json& kept) {
            const DocumentObject document(kept, name, "");
            readSchemaVersion(document);
            const std::string mode = document.text("mode");
            if (mode != "stress" && mode != "benchmark") {
                throw DocumentError(name + ": a document of mode \"" + shownText(mode) +
                                    "\" has no chart");
            }
        });
    const json kept = read(plan);
    const DocumentObject document(kept, name, "");
    return document.text("mode") == "stress" ? stressChart(document, data)
                                             : scalingChart(document, data);
}

}  // namespace

LineChart chartOfFile(const std::filesystem::path& file) {
    return readChart(file.string(),
                     [&](const DocumentPlan& plan) { return readDocumentFile(file, plan); });
}

LineChart chartOfText(std::string_view text, const std::string& name) {
    return readChart(name,
                     [&](const DocumentPlan& plan) { return readDocumentText(text, name, plan); });
}

// Checks the arguments before touching any file, then reads, draws and writes. The SVG is complete
// in memory before writing starts, so a document that fails leaves the output path untouched.
int runChart(const ChartArguments& arguments) {
    if (arguments.document.empty() || arguments.chart.empty()) {
        std::fputs(
            "quarn chart: give a result document and the SVG file to write (see quarn chart "
            "--help)\n",
            stderr);
        return kExitUsage;
    }
    const std::filesystem::path out = arguments.chart;
    if (out.extension() != ".svg") {
        std::fputs("quarn chart: the chart's file name must end in .svg\n", stderr);
        return kExitUsage;
    }
    std::string svg;
    try {
        svg = svgChart(chartOfFile(arguments.document));
    } catch (const DocumentError& e) {
        // The message can quote text from the document, such as its mode, and so passes through
        // terminalLine.
        std::fprintf(stderr, "quarn chart: %s\n", terminalLine(e.what()).c_str());
        return kExitUsage;
    } catch (const DocumentReadError& e) {
        std::fprintf(stderr, "quarn chart: %s\n", terminalLine(e.what()).c_str());
        return kExitFailure;
    }
    try {
        writeFileWhole(out, svg);
    } catch (const FileWriteError& e) {
        std::fprintf(stderr, "quarn chart: %s\n", terminalLine(e.what()).c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace quarn::cli
