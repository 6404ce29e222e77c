/*
 * Turns the JSON of one result document into a NodeRecord, or throws SummaryInputError with the
 * file and, where one is at fault, the field. readNodeFile reads and parses the file, then
 * readNodeRecord checks the schema version and the mode before helper functions fill the record
 * topic by topic. They share a FieldReader, which checks types and builds the error messages.
 * Optional fields that are absent leave a default, but one of the wrong type ends the reading, so
 * no half-filled record is returned. Some steps build on earlier ones: the verdict depends on the
 * mode and the error already read.
 */
#include "cli/documents/summary_document.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "cli/documents/document_reader.h"
#include "cli/files/read_file.h"

namespace quarn::cli {

using nlohmann::json;

namespace {

// Together with member() this builds the paths shown in errors: indexed("runs", 2) gives runs[2],
// and member() makes runs[2].wrongRows of it.
std::string indexed(const std::string& array, std::size_t index) {
    return array + "[" + std::to_string(index) + "]";
}

// An empty parent stands for the document itself, so a top-level field is named without a leading
// dot.
std::string member(const std::string& parent, const char* key) {
    return parent.empty() ? std::string(key) : parent + "." + key;
}

const char* article(const char* typeName) {
    return std::strchr("aeiou", typeName[0]) != nullptr ? "an " : "a ";
}

// Reads typed fields of one document; every problem is told with the file and the field's
// path. A field that is absent or null counts as not given.
class FieldReader {
   public:
    // Only a reference to the name is kept, so the string must outlive the reader; readNodeRecord
    // passes the file name held in its own record.
    explicit FieldReader(const std::string& file) : file_(file) {}

    [[noreturn]] void fail(const std::string& field, const std::string& problem) const {
        throw SummaryInputError(file_ + ": " + field + ": " + problem);
    }

    // The pointer returned refers into the document and is valid only as long as that is. If
    // `object` is not a JSON object, the library's find gives end() and the result is nullptr as
    // well.
    const json* find(const json& object, const char* key) const {
        const auto found = object.find(key);
        return found == object.end() || found->is_null() ? nullptr : &*found;
    }

    const json* object(const json& parent, const char* key, const std::string& path) const {
        return typed(parent, key, path, json::value_t::object);
    }
    const json* array(const json& parent, const char* key, const std::string& path) const {
        return typed(parent, key, path, json::value_t::array);
    }

    std::optional<std::string> text(const json& parent, const char* key,
                                    const std::string& path) const {
        const json* value = typed(parent, key, path, json::value_t::string);
        return value ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
    }

    std::optional<bool> boolean(const json& parent, const char* key,
                                const std::string& path) const {
        const json* value = typed(parent, key, path, json::value_t::boolean);
        return value ? std::optional<bool>(value->get<bool>()) : std::nullopt;
    }

    // Takes whole numbers as well as fractions, which typed() could not do: the library keeps
    // signed, unsigned and floating numbers as three different types.
    std::optional<double> number(const json& parent, const char* key,
                                 const std::string& path) const {
        const json* value = find(parent, key);
        if (value == nullptr) return std::nullopt;
        if (!value->is_number()) mistyped(member(path, key), *value, "a number");
        return value->get<double>();
    }

    // A count or a processor number: a whole number, 0 or more.
    std::optional<std::uint64_t> count(const json& parent, const char* key,
                                       const std::string& path) const {
        const json* value = find(parent, key);
        if (value == nullptr) return std::nullopt;
        return count(*value, member(path, key));
    }
    std::uint64_t count(const json& value, const std::string& field) const {
        // 3.0 is refused too, because the library holds it as a floating number whatever its
        // value.
        if (!value.is_number_integer() || negative(value)) {
            mistyped(field, value, "a whole number, 0 or more");
        }
        return value.get<std::uint64_t>();
    }
    // The count `key` of `parent`, which must have it.
    std::uint64_t requiredCount(const json& parent, const char* key,
                                const std::string& path) const {
        const std::optional<std::uint64_t> value = count(parent, key, path);
        if (!value) fail(member(path, key), "missing");
        return *value;
    }

    // The unsigned type is ruled out before the conversion, because a count above the range of
    // int64_t would come out negative. A signed value can still be 0 or more, so its type alone
    // does not settle it.
    static bool negative(const json& value) {
        return value.is_number_integer() && !value.is_number_unsigned() &&
               value.get<std::int64_t>() < 0;
    }

    std::optional<int> integer(const json& parent, const char* key, const std::string& path) const {
        const json* value = find(parent, key);
        if (value == nullptr) return std::nullopt;
        // The limits are tested on the long long, so the cast to int below cannot cut off any of
        // its bits.
        if (!value->is_number_integer() || value->get<long long>() < -1000000 ||
            value->get<long long>() > 1000000) {
            mistyped(member(path, key), *value, "a whole number");
        }
        return static_cast<int>(value->get<long long>());
    }

    [[noreturn]] void mistyped(const std::string& field, const json& value,
                               const char* expected) const {
        // The library calls all numbers "number", which would explain little, so two cases are
        // told apart: for a count, -2 gives "expected a whole number, 0 or more, found a negative
        // number", and 2.5 "found a non-integer number".
        const char* found = value.type_name();
        if (value.is_number_float()) found = "non-integer number";
        if (negative(value)) found = "negative number";
        fail(field, std::string("expected ") + expected + ", found " + article(found) + found);
    }

   private:
    const json* typed(const json& parent, const char* key, const std::string& path,
                      json::value_t type) const {
        const json* value = find(parent, key);
        if (value != nullptr && value->type() != type) {
            // An empty value of the wanted type, made only to ask the library for that type's
            // name. The joined string below is a temporary, but it lives until mistyped() has
            // copied it into the message.
            const json expected(type);
            mistyped(member(path, key), *value,
                     (std::string(article(expected.type_name())) + expected.type_name()).c_str());
        }
        return value;
    }

    const std::string& file_;
};

std::string stemOf(const std::string& file) { return std::filesystem::path(file).stem().string(); }

void readIdentity(const FieldReader& r, const json& document, NodeRecord& node) {
    if (const json* conditions = r.object(document, "conditions", "")) {
        node.hostName = r.text(*conditions, "hostName", "conditions").value_or("");
    }
    std::string engineNode;
    if (const json* identity = r.object(document, "identity", "")) {
        // Replaces the name from `conditions` only when `identity` has one, so the earlier value
        // stays as the fallback.
        if (auto host = r.text(*identity, "hostName", "identity")) node.hostName = *host;
        node.machineId = r.text(*identity, "machineId", "identity").value_or("");
        if (const json* engine = r.object(*identity, "jobEngine", "identity")) {
            const std::string at = "identity.jobEngine";
            const std::string kind = r.text(*engine, "kind", at).value_or("");
            engineNode = r.text(*engine, "nodeName", at).value_or("");
            if (kind == "slurm") {
                const auto arrayJob = r.text(*engine, "arrayJobId", at);
                const auto arrayTask = r.text(*engine, "arrayTaskId", at);
                const auto jobId = r.text(*engine, "jobId", at);
                // An array task needs both numbers: job 812 with task 4 becomes "slurm job 812_4".
                // With only one of them the plain job id is used, if there is one.
                if (arrayJob && arrayTask) {
                    node.job = "slurm job " + *arrayJob + "_" + *arrayTask;
                } else if (jobId) {
                    node.job = "slurm job " + *jobId;
                }
            } else if (kind == "kubernetes") {
                const auto pod = r.text(*engine, "podName", at);
                const auto index = r.text(*engine, "completionIndex", at);
                if (pod) node.job = "kubernetes pod " + *pod;
                // Pod "p" with index 3 gives "kubernetes pod p, index 3"; without a pod name the
                // text is "kubernetes index 3".
                if (index)
                    node.job += (node.job.empty() ? "kubernetes index " : ", index ") + *index;
            }
        }
    }
    // The job engine's name for the node comes first, then the host name, then the file's name
    // without its extension, so results/n07.json with neither is shown as n07.
    node.node = !engineNode.empty()      ? engineNode
                : !node.hostName.empty() ? node.hostName
                                         : stemOf(node.file);
}

void readWarnings(const FieldReader& r, const json& document, NodeRecord& node) {
    const json* warnings = r.array(document, "warnings", "");
    if (warnings == nullptr) return;
    for (std::size_t i = 0; i < warnings->size(); ++i) {
        const json& warning = (*warnings)[i];
        // Stays empty for a warning that is a plain string or has no code; all of those are
        // counted together under the empty code.
        std::string code;
        if (warning.is_object()) {
            const std::string at = indexed("warnings", i);
            code = r.text(warning, "code", at).value_or("");
            // The text is not kept, but a warning object without one makes the document
            // unreadable.
            if (!r.text(warning, "text", at)) r.fail(member(at, "text"), "missing");
        } else if (!warning.is_string()) {
            r.mistyped(indexed("warnings", i), warning, "an object or a string");
        }
        if (code == "repeated-processors") node.comparable = false;
        // One entry per code, in the order of first appearance: the codes a, b, a give a twice and
        // b once.
        const auto found = std::find_if(node.warnings.begin(), node.warnings.end(),
                                        [&](const WarningCount& w) { return w.code == code; });
        if (found != node.warnings.end()) {
            ++found->count;
        } else {
            node.warnings.push_back({code, 1});
        }
    }
}

// The score of the phase with the most workers: the whole selection of a --scaling or
// --scaling-curve run, the only phase otherwise.
void readScore(const FieldReader& r, const json& document, NodeRecord& node) {
    const json* summary = r.array(document, "summary", "");
    if (summary == nullptr) return;
    for (std::size_t i = 0; i < summary->size(); ++i) {
        const std::string at = indexed("summary", i);
        const json& entry = (*summary)[i];
        if (!entry.is_object()) r.mistyped(at, entry, "an object");
        const std::uint64_t workers = r.count(entry, "workers", at).value_or(0);
        std::optional<double> median;
        if (const json* score = r.object(entry, "score", at)) {
            median = r.number(*score, "median", member(at, "score"));
        }
        // The comparison is strict, so of two phases with equally many workers the first one
        // stays. A phase without a median is passed over even if it has the most workers, and the
        // test for a missing score lets a first phase with 0 workers count.
        if (median && (!node.score || workers > node.workers)) {
            node.score = median;
            node.workers = workers;
        }
    }
}

void readWrongRows(const FieldReader& r, const json& document, NodeRecord& node) {
    // A set, because the runs and the per-processor table can name the same processor; it also
    // gives the list in ascending order.
    std::set<std::uint64_t> processors;
    std::uint64_t rowsInRuns = 0;
    if (const json* runs = r.array(document, "runs", "")) {
        for (std::size_t i = 0; i < runs->size(); ++i) {
            const std::string at = indexed("runs", i);
            const json& run = (*runs)[i];
            if (!run.is_object()) r.mistyped(at, run, "an object");
            const std::uint64_t count = r.count(run, "wrongRowCount", at).value_or(0);
            rowsInRuns += count;
            const json* rows = r.array(run, "wrongRows", at);
            // The run counts wrong rows but lists none, so they cannot be tied to a processor.
            if (count > 0 && (rows == nullptr || rows->empty())) node.wrongRowsUnattributed = true;
            if (rows == nullptr) continue;
            for (std::size_t j = 0; j < rows->size(); ++j) {
                const std::string rowAt = indexed(member(at, "wrongRows"), j);
                const json& row = (*rows)[j];
                if (!row.is_object()) r.mistyped(rowAt, row, "an object");
                if (const auto processor = r.count(row, "processor", rowAt)) {
                    processors.insert(*processor);
                } else {
                    node.wrongRowsUnattributed = true;
                }
            }
        }
    }
    // The stability test's own tally, which counts what the runs list as well.
    node.wrongRows = std::max(rowsInRuns, r.count(document, "wrongRowCount", "").value_or(0));
    if (r.count(document, "unattributedWrongRows", "").value_or(0) > 0) {
        node.wrongRowsUnattributed = true;
    }
    // Gathered from three places: table entries marked as not tested, `notTested` and
    // `notFullyTested`. A processor named in several is listed once.
    std::set<std::uint64_t> untested;
    if (const json* table = r.array(document, "perProcessor", "")) {
        for (std::size_t i = 0; i < table->size(); ++i) {
            const std::string at = indexed("perProcessor", i);
            const json& entry = (*table)[i];
            if (!entry.is_object()) r.mistyped(at, entry, "an object");
            const std::uint64_t processor = r.requiredCount(entry, "processor", at);
            if (r.count(entry, "rowsWrong", at).value_or(0) > 0) processors.insert(processor);
            // Compares an optional with false, so an entry that lacks "tested" does not count as
            // untested.
            if (r.boolean(entry, "tested", at) == false) untested.insert(processor);
        }
    }
    if (const json* list = r.array(document, "notTested", "")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string at = indexed("notTested", i);
            const json& entry = (*list)[i];
            // An entry is either an object with a processor and perhaps a reason, or just the
            // processor's number.
            if (entry.is_object()) {
                untested.insert(r.requiredCount(entry, "processor", at));
                const auto reason = r.text(entry, "reason", at);
                // One reason is kept for the whole node, the first that is not empty. `notTested`
                // is read first, so its reasons come before those of `notFullyTested`.
                if (reason && node.notTestedReason.empty()) node.notTestedReason = *reason;
            } else {
                untested.insert(r.count(entry, at));
            }
        }
    }
    // The stability test's list of every processor not tested at full load, with the reason
    // ("low-load", "moved", ...).
    if (const json* list = r.array(document, "notFullyTested", "")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string at = indexed("notFullyTested", i);
            const json& entry = (*list)[i];
            if (!entry.is_object()) r.mistyped(at, entry, "an object");
            untested.insert(r.requiredCount(entry, "processor", at));
            const auto reason = r.text(entry, "reason", at);
            if (reason && node.notTestedReason.empty()) node.notTestedReason = *reason;
        }
    }
    // Per processor: the stability test's tally, else the rows each run names.
    std::map<std::uint64_t, std::uint64_t> perProcessor;
    // Starts each processor of the settings at 0, so that those without wrong rows are in the
    // result too. emplace leaves an existing entry alone, so a repeated number does no harm.
    if (const json* settings = r.object(document, "settings", "")) {
        if (const json* given = r.array(*settings, "processors", "settings")) {
            for (std::size_t i = 0; i < given->size(); ++i)
                perProcessor.emplace(r.count((*given)[i], indexed("settings.processors", i)), 0);
        }
    }
    // The loops above have already checked these fields and reported problems with their full
    // paths, so the empty path here never reaches a message and the processor can be dereferenced
    // without a test. A table that is present, even an empty one, keeps the runs from being
    // counted as well.
    if (const json* table = r.array(document, "perProcessor", "")) {
        for (const json& entry : *table)
            perProcessor[*r.count(entry, "processor", "")] +=
                r.count(entry, "rowsWrong", "").value_or(0);
    } else if (const json* runs = r.array(document, "runs", "")) {
        for (const json& run : *runs) {
            const json* rows = r.array(run, "wrongRows", "");
            if (rows == nullptr) continue;
            for (const json& row : *rows)
                if (const auto processor = r.count(row, "processor", ""))
                    ++perProcessor[*processor];
        }
    }
    // The map is ordered, so the pairs are in ascending order of processor.
    node.wrongRowsPerProcessor.assign(perProcessor.begin(), perProcessor.end());

    node.wrongProcessors.assign(processors.begin(), processors.end());
    node.notTested.assign(untested.begin(), untested.end());
    // A processor can be known to be wrong although no row count was given. The 1 is a lower
    // bound, not a count; it makes computedWrongly() true for such a node.
    if (node.wrongRows == 0 && !node.wrongProcessors.empty()) node.wrongRows = 1;
}

// A processor list that repeats a processor measures something else than one worker per
// processor (documents of schema version 1 carry no warning that says so).
void readSettings(const FieldReader& r, const json& document, NodeRecord& node) {
    const json* settings = r.object(document, "settings", "");
    if (settings == nullptr) return;
    const json* processors = r.array(*settings, "processors", "settings");
    if (processors == nullptr) return;
    std::set<std::uint64_t> seen;
    for (std::size_t i = 0; i < processors->size(); ++i) {
        // insert() reports whether the number was new. The list 0, 1, 1, 2 makes the node not
        // comparable and counts 3 tested processors.
        if (!seen.insert(r.count((*processors)[i], indexed("settings.processors", i))).second) {
            node.comparable = false;
        }
    }
    node.testedProcessors = seen.size();
}

}  // namespace

// True if one sign of wrong results is there; they need not agree. A node without a readable
// document gives false, as nothing is known of its results, and an absent exit status is not equal
// to 3.
bool NodeRecord::computedWrongly() const {
    if (missing || !unreadable.empty()) return false;
    return wrongRows > 0 || verdict == "unstable" || verdict == "mismatch" || exitStatus == 3;
}

NodeRecord readNodeRecord(const json& document, const std::string& file) {
    NodeRecord node;
    node.file = file;
    // Made after node.file is set, since the reader refers to that string for its messages.
    const FieldReader r(node.file);
    if (!document.is_object()) {
        throw SummaryInputError(file + ": not a quarn result document (not a JSON object)");
    }
    // Checked before the other fields, so that a document of another version is refused for its
    // version and not for some field that differs.
    const json* version = r.find(document, "schemaVersion");
    if (version == nullptr) r.fail("schemaVersion", "missing: not a quarn result document");
    if (!version->is_number_integer() || version->get<std::int64_t>() < 1 ||
        version->get<std::int64_t>() > 2) {
        r.fail("schemaVersion",
               version->dump() + " is not a version this quarn reads (it reads 1 and 2)");
    }
    const auto mode = r.text(document, "mode", "");
    if (!mode) r.fail("mode", "missing");
    if (*mode != "benchmark" && *mode != "stress") {
        r.fail("mode", "\"" + *mode + "\" is neither a benchmark nor a stability test");
    }
    node.mode = *mode;

    readIdentity(r, document, node);
    if (const json* tool = r.object(document, "tool", ""))
        node.toolVersion = r.text(*tool, "version", "tool").value_or("");
    if (const json* conditions = r.object(document, "conditions", ""))
        node.timestampUtc = r.text(*conditions, "timestampUtc", "conditions").value_or("");
    if (const auto elapsed = r.number(document, "elapsedSeconds", "")) {
        node.durationSeconds = *elapsed;
    } else if (const json* runs = r.array(document, "runs", "")) {
        // Without a total, the runs' times are added: 12.5 and 7.5 seconds give 20. A run that is
        // not an object is passed over here and refused later by readWrongRows.
        double wall = 0.0;
        for (std::size_t i = 0; i < runs->size(); ++i) {
            if ((*runs)[i].is_object())
                wall += r.number((*runs)[i], "wallSeconds", indexed("runs", i)).value_or(0.0);
        }
        node.durationSeconds = wall;
    }
    if (const json* machine = r.object(document, "machine", "")) {
        node.processorModel = r.text(*machine, "processor", "machine").value_or("");
        node.machineProcessors = r.count(*machine, "logicalProcessors", "machine").value_or(0);
    }
    if (const json* library = r.object(document, "library", "")) {
        node.instructionSet = r.text(*library, "instructionSet", "library").value_or("");
    }
    if (const json* picture = r.object(document, "picture", "")) {
        node.workload = r.text(*picture, "expectedSha256", "picture").value_or("");
        // Only a benchmark takes its verdict from the picture; a stability test's is read from the
        // top level further down.
        if (node.mode == "benchmark")
            node.verdict = r.text(*picture, "verdict", "picture").value_or("");
    }
    // readSettings and readWarnings can both clear `comparable` and neither sets it again, so a
    // repeat found by one is not undone by the other.
    readSettings(r, document, node);
    readWarnings(r, document, node);
    readScore(r, document, node);
    readWrongRows(r, document, node);

    node.error = r.text(document, "error", "").value_or("");
    node.exitStatus = r.integer(document, "exitStatus", "");
    // By the shells' convention a status of 128 or more means ended by a signal, as 143 = 128 + 15
    // for SIGTERM. The exit status must therefore be read before this line.
    node.stopped =
        r.boolean(document, "stopped", "").value_or(false) || node.exitStatus.value_or(0) >= 128;
    if (node.mode == "stress") {
        if (const auto verdict = r.text(document, "verdict", "")) {
            static const char* const known[] = {"stable", "unstable", "incomplete", "stopped",
                                                "not tested"};
            // An unknown verdict is refused, not passed on, because computedWrongly() compares the
            // text and would take a misspelt "unstable" for no failure.
            if (std::find(std::begin(known), std::end(known), *verdict) == std::end(known)) {
                r.fail("verdict", "\"" + *verdict + "\" is not a verdict of the stability test");
            }
            node.verdict = *verdict;
            // Keeps the two in step when the document gives the verdict without the "stopped"
            // field.
            if (node.verdict == "stopped") node.stopped = true;
        } else if (node.error.empty()) {
            // A test that reports an error may lack a verdict, which then stays unset in the
            // record; this relies on node.error having been read above.
            r.fail("verdict", "missing in a stability test that reports no error");
        }
    }
    return node;
}

NodeRecord readNodeFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    // Only a regular file, and no more of it than a result document takes: a FIFO or a device
    // named here would otherwise block or feed the summary for good.
    std::string problem;
    const std::optional<std::string> read = readRegularFile(file, kMaxDocumentBytes, problem);
    if (!read) throw SummaryInputError(name + ": cannot read: " + problem);
    const std::string& text = *read;
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& e) {
        // parse_error derives from json::exception, so it has to be caught first for the byte
        // position to reach the message.
        throw SummaryInputError(name + ": not JSON (at byte " + std::to_string(e.byte) + ")");
    } catch (const json::exception&) {
        throw SummaryInputError(name + ": not JSON");
    }
    // Called outside the try block, so that a problem with a field is not reported as "not JSON".
    return readNodeRecord(document, name);
}

}  // namespace quarn::cli
