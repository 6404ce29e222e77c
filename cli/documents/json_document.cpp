/*
 * Turns the in-memory outcome of a command into the ordered JSON document it reports: a
 * benchmark's results, a processor list, or a failure. Each builder begins with documentHead, so
 * the three kinds open with the same fields, and then adds its own. resultsJson assembles a
 * benchmark from the helpers above it, which handle one picture, one run and the scaling curve.
 * The functions only read their arguments and return a new value; keys keep the order in which
 * they are inserted, so moving a line moves the field in the output.
 */
#include "cli/documents/json_document.h"

#include <string_view>

#include "cli/enum_names.h"
#include "quarn/quarn.h"

namespace quarn::cli {

using nlohmann::ordered_json;

namespace {

ordered_json pictureJson(const PictureCheck& picture) {
    return {
        {"width", picture.width},
        {"height", picture.height},
        {"sha256", picture.sha256},
        {"verdict", picture.verified() ? "verified" : "mismatch"},
    };
}

// The rows of a picture that came out wrong; who rendered them is not noted outside the
// stability test.
ordered_json wrongRowsJson(const PictureCheck& picture) {
    // Begun as an explicit array, so a correct picture gives [] and not null.
    ordered_json rows = ordered_json::array();
    for (const std::uint64_t row : picture.mismatchedRows) {
        rows.push_back({{"row", row}, {"thread", nullptr}, {"processor", nullptr}});
    }
    return rows;
}

// Null unless the run was --scaling-curve.
ordered_json scalingCurveJson(const Results& results) {
    // The key stays in the document either way: null says that no curve was asked for, while an
    // array, even an empty one, says that one was.
    if (results.options.mode != Mode::scalingCurve) return nullptr;
    ordered_json curve = ordered_json::array();
    for (const Results::CurvePoint& p : results.scalingCurve()) {
        curve.push_back({{"workers", p.workers},
                         {"medianScore", p.medianScore},
                         {"efficiencyFraction", p.efficiency}});
    }
    return curve;
}

// The runs of all phases end up in one flat array, so each carries its phase's name. "verified"
// and the picture's verdict both come from picture.verified() and cannot disagree, and
// wrongRowCount is the length of wrongRows.
ordered_json runJson(const PhaseResult& phase, const RunResult& run) {
    ordered_json workers = ordered_json::array();
    for (const WorkerResult& w : run.workers) {
        workers.push_back({{"thread", w.thread},
                           {"processor", w.processor},
                           {"group", w.group},
                           {"indexInGroup", w.indexInGroup},
                           {"busySeconds", w.busySeconds},
                           {"workloads", w.workloads},
                           {"placedAsAsked", w.placedAsAsked}});
    }
    return {
        {"phase", phase.name()},
        {"run", run.number},
        {"score", run.score},
        {"wallSeconds", run.wallSeconds},
        {"verified", run.picture.verified()},
        {"wrongRowCount", run.picture.mismatchedRows.size()},
        {"wrongRows", wrongRowsJson(run.picture)},
        {"busySeconds",
         {{"min", run.minBusySeconds}, {"mean", run.meanBusySeconds}, {"max", run.maxBusySeconds}}},
        {"workers", workers},
        {"picture", pictureJson(run.picture)},
    };
}

// These strings are written to the document as settings.selection, so changing one changes the
// output.
constexpr std::pair<Selection, const char*> kSelectionNames[] = {
    {Selection::available, "available"},
    {Selection::list, "list"},
    {Selection::single, "single"},
    {Selection::physical, "physical"}};

}  // namespace

const char* selectionName(Selection selection) {
    return nameIn(kSelectionNames, selection, "available");
}

ordered_json resultsJson(const Results& results) {
    const Options& o = results.options;
    // The settings name the processors of the last phase only; the list stays empty when no phase
    // was begun. The metrics start a zero count of wrong rows for each processor listed here.
    std::vector<std::uint64_t> processors;
    if (!results.phases.empty()) processors = results.phases.back().processors;

    ordered_json runs = ordered_json::array();
    for (const PhaseResult& phase : results.phases) {
        for (const RunResult& run : phase.runs) runs.push_back(runJson(phase, run));
    }

    // A stopped run gives no score, so nothing is summarised.
    ordered_json summary = ordered_json::array();
    // One entry per phase, with the number of its processors as the worker count. The metrics take
    // their score from this array, so a stopped run yields none there either.
    if (!results.stopped) {
        for (const PhaseResult& phase : results.phases) {
            summary.push_back(summaryJson(phase.name(), phase.processors.size(), phase.scores()));
        }
    }

    // Zero completed runs must be tested first: they also have zero mismatches and would otherwise
    // read as "verified". With 3 completed runs of which 1 is wrong, the verdict is "mismatch" and
    // mismatchedRuns is 1.
    const std::size_t mismatched = results.mismatchedRuns();
    const char* verdict = results.completedRuns() == 0 ? "none"
                          : mismatched == 0            ? "verified"
                                                       : "mismatch";

    ordered_json document = documentHead("benchmark", results.machine, results.conditions);
    ordered_json rest = {
        {"settings",
         {{"selection", selectionName(o.selection)},
          {"processors", processors},
          {"scaling", o.mode == Mode::scaling},
          {"scalingCurve", o.mode == Mode::scalingCurve},
          {"runs", valueOrNull(o.runs)},
          {"minDurationSeconds", o.minDurationSeconds},
          {"image", o.image ? ordered_json(o.image->string()) : ordered_json(nullptr)},
          {"rowPauseMilliseconds", 50}}},
        {"warnings", warningsJson(results.warnings)},
        {"runs", runs},
        {"summary", summary},
        {"scalingRatio", valueOrNull(results.scalingRatio())},
        {"scalingCurve", scalingCurveJson(results)},
        {"picture",
         {{"expectedSha256", quarn_get_reference_sha256()},
          {"verdict", verdict},
          {"mismatchedRuns", mismatched}}},
        {"imageWritten", results.imageWritten},
        {"stopped", results.stopped},
        {"error", textOrNull(results.error)},
        {"exitStatus", results.exitStatus},
    };
    // Keys new to the head are appended after it; a key present in both would take the value from
    // `rest`.
    document.update(rest);
    return document;
}

ordered_json failureJson(const char* mode, const MachineInfo& machine,
                         const std::optional<RunConditions>& conditions, const std::string& error,
                         int exitStatus) {
    // mode must not be null, and is compared as a string_view because == on two char pointers
    // would compare addresses. documentHead writes "conditions" even when there are none, as null,
    // so a processor list has to erase the key.
    ordered_json document = documentHead(mode, machine, conditions);
    // A processor list has no conditions and lists processors where a run lists its runs.
    if (std::string_view(mode) == "list-cpus") {
        document.erase("conditions");
        document["processors"] = ordered_json::array();
    } else {
        document["runs"] = ordered_json::array();
    }
    document["error"] = error;
    document["exitStatus"] = exitStatus;
    return document;
}

// Processors that are not available are listed too, told apart by "available". An identifier the
// system did not give becomes null, so that it cannot be mistaken for number 0.
ordered_json topologyJson(const MachineInfo& machine, const Topology& topology) {
    ordered_json processors = ordered_json::array();
    for (const Processor& p : topology.processors()) {
        processors.push_back({{"processor", p.number},
                              {"group", p.group},
                              {"indexInGroup", p.indexInGroup},
                              {"systemId", valueOrNull(p.systemId)},
                              {"core", valueOrNull(p.core)},
                              {"package", valueOrNull(p.package)},
                              {"siblings", p.siblings},
                              {"available", p.available}});
    }
    ordered_json document = documentHead("list-cpus", machine, std::nullopt);
    document.erase("conditions");
    document["processors"] = processors;
    document["error"] = nullptr;
    document["exitStatus"] = 0;
    return document;
}

}  // namespace quarn::cli
