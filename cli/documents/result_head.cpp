// The head every result document shares, and how a document is printed. Kept apart from the
// rest of the documents, which call the library: what needs only these (the stability test's
// report, compare) links without it.
#include "cli/documents/json_document.h"

namespace quarn::cli {

using nlohmann::ordered_json;

namespace {

// Takes only the hardware and system fields of `machine`; documentHead puts the rest under "tool",
// "library" and "identity". Every element of the list must stay a pair that begins with a string:
// nlohmann turns such a list into an object, and one element of another shape would make the whole
// an array.
ordered_json machineJson(const MachineInfo& machine) {
    return {
        {"processor", machine.processorBrand},
        {"vendor", machine.vendor},
        {"builtForVendor", machine.builtForVendor},
        {"logicalProcessors", machine.logicalProcessors},
        {"availableProcessors", machine.availableProcessors},
        {"processorGroups", machine.groupSizes},
        {"operatingSystem", machine.operatingSystem},
    };
}

// Null without a job engine, so the key stays in the document either way. The keys after "kind"
// differ between the two engines, so a reader has to look at "kind" first.
ordered_json jobEngineJson(const std::optional<JobEngine>& engine) {
    if (!engine) return nullptr;
    if (engine->kind == JobEngine::Kind::slurm) {
        return {{"kind", "slurm"},
                {"clusterName", valueOrNull(engine->clusterName)},
                {"nodeName", valueOrNull(engine->nodeName)},
                {"jobId", valueOrNull(engine->jobId)},
                {"arrayJobId", valueOrNull(engine->arrayJobId)},
                {"arrayTaskId", valueOrNull(engine->arrayTaskId)}};
    }
    // Reached by every kind that is not slurm: a further kind needs its own branch above, or it
    // would be written as kubernetes.
    return {{"kind", "kubernetes"},
            {"nodeName", valueOrNull(engine->nodeName)},
            {"podName", valueOrNull(engine->podName)},
            {"completionIndex", valueOrNull(engine->completionIndex)}};
}

ordered_json identityJson(const Identity& identity) {
    // Started as an array rather than left default, so that an empty processor list prints as []
    // and not as null.
    ordered_json processors = ordered_json::array();
    for (const ProcessorPlace& p : identity.processors) {
        processors.push_back({{"processor", p.processor},
                              {"package", valueOrNull(p.package)},
                              {"core", valueOrNull(p.core)},
                              {"thread", valueOrNull(p.thread)},
                              {"numaNode", valueOrNull(p.numaNode)}});
    }
    const ProcessorModel& model = identity.processorModel;
    return {{"hostName", identity.hostName},
            {"machineId", valueOrNull(identity.machineId)},
            {"jobEngine", jobEngineJson(identity.jobEngine)},
            {"processorModel",
             {{"family", valueOrNull(model.family)},
              {"model", valueOrNull(model.model)},
              {"stepping", valueOrNull(model.stepping)},
              {"microcode", valueOrNull(model.microcode)}}},
            {"processors", processors}};
}

// One snapshot of the system around a run. As in identityJson, the processors begin as an explicit
// array, and each entry carries its processor number, so a reader need not rely on positions.
ordered_json conditionsJson(const RunConditions& c) {
    ordered_json processors = ordered_json::array();
    for (const ProcessorConditions& p : c.processors) {
        processors.push_back({{"processor", p.processor},
                              {"currentMHz", valueOrNull(p.currentMHz)},
                              {"baseMHz", valueOrNull(p.baseMHz)},
                              {"governor", valueOrNull(p.governor)},
                              {"busyFraction", valueOrNull(p.busyFraction)}});
    }
    return {
        {"timestampUtc", c.timestampUtc},
        {"hostName", c.hostName},
        {"memoryBytes", valueOrNull(c.memoryBytes)},
        {"loadAverage1m", valueOrNull(c.loadAverage1)},
        {"busyProcessors", valueOrNull(c.busyProcessors)},
        {"temperatureCelsius", valueOrNull(c.temperatureCelsius)},
        {"processors", processors},
    };
}

}  // namespace

// Keeps the order given and any repeated code; without warnings the result is [], not null.
ordered_json warningsJson(const std::vector<Warning>& warnings) {
    ordered_json list = ordered_json::array();
    for (const Warning& w : warnings) list.push_back({{"code", w.code}, {"text", w.text}});
    return list;
}

// Scores 90, 100 and 110 give runs 3, median and mean 100, and cvFraction 0.1: a fraction, not a
// percentage. A single run still has a score, but its coefficient of variation is absent.
ordered_json summaryJson(const std::string& phase, std::size_t workers, const Summary& s) {
    // A phase without runs (one that a failed run never reached) has no score.
    ordered_json score = nullptr;
    // An empty Summary holds zeros, which would otherwise read as a measured score of 0.
    if (s.count > 0) {
        score = {{"median", s.median},
                 {"min", s.min},
                 {"max", s.max},
                 {"mean", s.mean},
                 {"cvFraction", valueOrNull(s.coefficientOfVariation)}};
    }
    return {{"phase", phase}, {"workers", workers}, {"runs", s.count}, {"score", score}};
}

// The object keeps insertion order, so keys a caller adds afterwards print below these. Without
// `conditions` the key remains, with null as its value.
ordered_json documentHead(const char* mode, const MachineInfo& machine,
                          const std::optional<RunConditions>& conditions) {
    return {
        {"schemaVersion", kResultSchemaVersion},
        {"mode", mode},
        {"tool",
         {{"name", "quarn"},
          {"version", machine.toolVersion},
          {"buildType", machine.buildType},
          {"compiler", machine.compiler},
          {"compilerVersion", machine.compilerVersion}}},
        {"library",
         {{"version", machine.libraryVersion},
          {"instructionSet", machine.instructionSet},
          {"sceneVariant", machine.sceneVariant}}},
        {"machine", machineJson(machine)},
        {"identity", identityJson(machine.identity)},
        {"conditions", conditions ? conditionsJson(*conditions) : ordered_json(nullptr)},
    };
}

// Indents by two spaces and leaves non-ASCII text as UTF-8. The replace handler matters for text
// from the system, such as a host name: a byte like 0xFF becomes U+FFFD, where the default handler
// would make dump throw and lose the whole document. Numbers that are infinite or NaN print as
// null.
std::string jsonText(const ordered_json& document) {
    return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace quarn::cli
