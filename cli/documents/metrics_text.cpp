#include "cli/documents/metrics_text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/files/safe_write.h"

namespace quarn::cli {

using nlohmann::ordered_json;

namespace {

// What one node's series say, before they are written out.
struct NodeMetrics {
    std::string node;
    std::string version;
    std::string instructionSet;
    std::string processorModel;
    struct Score {
        std::string mode;
        std::uint64_t workers = 0;
        double value = 0.0;
    };
    std::vector<Score> scores;  // one per mode and worker count (a fleet's node may have two)
    std::optional<std::string> verdict;  // stability tests only
    // Wrong rows per processor tested, ascending; rows no processor is noted for under
    // "unknown", so that they are never lost (a benchmark notes no processor for its rows).
    std::map<std::uint64_t, std::uint64_t> wrongRows;
    std::uint64_t unattributedWrongRows = 0;
    bool renders = false;  // a benchmark or stability test, not a processor list
    std::optional<std::uint64_t> processorsNotTested;  // stability tests only
    double endedUnixSeconds = 0.0;
    double durationSeconds = 0.0;
};

const ordered_json* member(const ordered_json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}
const ordered_json* member(const ordered_json& object, const char* key, const char* inner) {
    const ordered_json* outer = member(object, key);
    return outer ? member(*outer, inner) : nullptr;
}
std::string textOf(const ordered_json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}
std::optional<double> numberOf(const ordered_json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}
std::optional<std::uint64_t> countOf(const ordered_json* value) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    const std::int64_t signedValue = value->get<std::int64_t>();
    if (signedValue < 0) return std::nullopt;
    return static_cast<std::uint64_t>(signedValue);
}
const ordered_json& arrayOf(const ordered_json* value) {
    static const ordered_json empty = ordered_json::array();
    return value && value->is_array() ? *value : empty;
}

// "2027-01-04T23:41:52Z" in seconds since the Unix epoch; none for any other text.
std::optional<double> unixSecondsOf(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    int length = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &year, &month, &day, &hour,
                    &minute, &second, &zone, &length) != 7 ||
        zone != 'Z' || static_cast<std::size_t>(length) != text.size()) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const auto days = std::chrono::sys_days(date).time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(days).count()) +
           hour * 3600.0 + minute * 60.0 + second;
}

// The node's name as the document records it: the job engine's, else the host's.
std::string nodeOf(const ordered_json& document) {
    const ordered_json* engine = member(document, "identity", "jobEngine");
    std::string node = textOf(engine ? member(*engine, "nodeName") : nullptr);
    if (node.empty()) node = textOf(member(document, "identity", "hostName"));
    if (node.empty()) node = textOf(member(document, "conditions", "hostName"));
    // An empty label is no label at all to Prometheus, and the rules join on `node`.
    return node.empty() ? "unknown" : node;
}

// The score of the phase with the most workers (the first of them, as `quarn summarize` takes
// it: with --scaling on one processor both phases have one worker): its median.
std::optional<NodeMetrics::Score> scoreOf(const ordered_json& document, const std::string& mode) {
    std::optional<NodeMetrics::Score> best;
    for (const ordered_json& entry : arrayOf(member(document, "summary"))) {
        const std::optional<double> median = numberOf(member(entry, "score", "median"));
        const std::optional<std::uint64_t> workers = countOf(member(entry, "workers"));
        if (!median || !workers) continue;
        if (!best || *workers > best->workers) best = NodeMetrics::Score{mode, *workers, *median};
    }
    return best;
}

// The end of a run that started at `timestampUtc` and took `duration`, or `written` when the
// document does not say when it started.
void setTimes(NodeMetrics& m, const std::string& timestampUtc, double duration, double written) {
    const std::optional<double> started = unixSecondsOf(timestampUtc);
    m.endedUnixSeconds = started ? *started + duration : written;
    m.durationSeconds = started ? duration : 0.0;
}

NodeMetrics resultMetrics(const ordered_json& document, double writtenUnixSeconds) {
    const std::string mode = textOf(member(document, "mode"));
    NodeMetrics m;
    m.node = nodeOf(document);
    m.version = textOf(member(document, "tool", "version"));
    m.instructionSet = textOf(member(document, "library", "instructionSet"));
    m.processorModel = textOf(member(document, "machine", "processor"));
    m.renders = mode != "list-cpus";

    // The conditions are read just before the first run: the run ended as long after them as
    // it took. The benchmark's runs follow one another, so their wall times add up to it.
    double duration = 0.0;
    if (const std::optional<double> elapsed = numberOf(member(document, "elapsedSeconds"))) {
        duration = *elapsed;
    } else {
        for (const ordered_json& run : arrayOf(member(document, "runs")))
            duration += numberOf(member(run, "wallSeconds")).value_or(0.0);
    }
    setTimes(m, textOf(member(document, "conditions", "timestampUtc")), duration,
             writtenUnixSeconds);
    if (!m.renders) return m;

    // Stopped runs give no summary, and so no score.
    if (const std::optional<NodeMetrics::Score> score = scoreOf(document, mode))
        m.scores.push_back(*score);
    for (const ordered_json& p : arrayOf(member(document, "settings", "processors")))
        if (const std::optional<std::uint64_t> processor = countOf(&p))
            m.wrongRows.emplace(*processor, 0);

    if (mode == "stress") {
        for (const ordered_json& tally : arrayOf(member(document, "perProcessor"))) {
            const std::optional<std::uint64_t> processor = countOf(member(tally, "processor"));
            if (processor)
                m.wrongRows[*processor] += countOf(member(tally, "rowsWrong")).value_or(0);
        }
        m.unattributedWrongRows = countOf(member(document, "unattributedWrongRows")).value_or(0);
        // A test that failed before it ran has no verdict: it tested nothing.
        std::string verdict = textOf(member(document, "verdict"));
        if (verdict != "stable" && verdict != "unstable" && verdict != "stopped")
            verdict = "incomplete";
        m.verdict = verdict;
        if (const ordered_json* untested = member(document, "notFullyTested")) {
            std::vector<std::uint64_t> processors;
            for (const ordered_json& u : arrayOf(untested))
                if (const auto p = countOf(member(u, "processor"))) processors.push_back(*p);
            std::sort(processors.begin(), processors.end());
            m.processorsNotTested = static_cast<std::uint64_t>(
                std::unique(processors.begin(), processors.end()) - processors.begin());
        } else {
            m.processorsNotTested =
                countOf(member(document, "machine", "logicalProcessors")).value_or(1);
        }
    } else {
        // Outside the stability test no row names its processor. A wrong picture whose rows are
        // not listed still had at least one wrong row.
        for (const ordered_json& run : arrayOf(member(document, "runs"))) {
            const std::uint64_t rows = countOf(member(run, "wrongRowCount")).value_or(0);
            const ordered_json* verified = member(run, "verified");
            const bool wrong = verified && verified->is_boolean() && !verified->get<bool>();
            m.unattributedWrongRows += std::max<std::uint64_t>(rows, wrong ? 1 : 0);
        }
    }
    return m;
}

// One node entry of `quarn summarize`'s document; none for a node whose document is missing or
// could not be read (the summary flags those).
std::optional<NodeMetrics> fleetNodeMetrics(const ordered_json& entry, double writtenUnixSeconds) {
    const std::string mode = textOf(member(entry, "mode"));
    if (mode != "benchmark" && mode != "stress") return std::nullopt;
    NodeMetrics m;
    m.node = textOf(member(entry, "node"));
    if (m.node.empty()) m.node = "unknown";
    m.version = textOf(member(entry, "toolVersion"));
    m.instructionSet = textOf(member(entry, "instructionSet"));
    m.processorModel = textOf(member(entry, "processorModel"));
    m.renders = true;
    setTimes(m, textOf(member(entry, "timestampUtc")),
             numberOf(member(entry, "durationSeconds")).value_or(0.0), writtenUnixSeconds);
    if (const std::optional<double> score = numberOf(member(entry, "score")))
        m.scores.push_back({mode, countOf(member(entry, "workers")).value_or(0), *score});

    const std::uint64_t wrong = countOf(member(entry, "wrongRowCount")).value_or(0);
    std::uint64_t named = 0;
    for (const ordered_json& p : arrayOf(member(entry, "wrongRowsPerProcessor"))) {
        const std::optional<std::uint64_t> processor = countOf(member(p, "processor"));
        const std::uint64_t rows = countOf(member(p, "wrongRows")).value_or(0);
        if (!processor) continue;
        m.wrongRows[*processor] += rows;
        named += rows;
    }
    m.unattributedWrongRows = wrong > named ? wrong - named : 0;
    const std::string result = textOf(member(entry, "result"));
    if (result == "mismatch" && wrong == 0) m.unattributedWrongRows = 1;

    if (mode == "stress") {
        // The summary's result puts "stopped" before the rows: the rows decide the verdict.
        std::string verdict = result;
        if (wrong > 0) verdict = "unstable";
        if (verdict != "stable" && verdict != "unstable" && verdict != "stopped")
            verdict = "incomplete";
        m.verdict = verdict;
        std::uint64_t untested = arrayOf(member(entry, "notTested")).size();
        if (untested == 0 && (result == "failed" || result == "no run" || result == "not tested"))
            untested = countOf(member(entry, "machineProcessors")).value_or(1);
        m.processorsNotTested = untested;
    }
    return m;
}

// The documents of one node name are one node: the one that ended last gives what describes it,
// its verdict and its times, each mode's last score stands, and a processor's wrong rows are
// the most any of them found, so that no wrong row is hidden by a later run.
std::vector<NodeMetrics> mergedByNode(std::vector<NodeMetrics> entries) {
    std::vector<NodeMetrics> nodes;
    for (NodeMetrics& e : entries) {
        const auto same = std::find_if(nodes.begin(), nodes.end(),
                                       [&](const NodeMetrics& n) { return n.node == e.node; });
        if (same == nodes.end()) {
            nodes.push_back(std::move(e));
            continue;
        }
        NodeMetrics& n = *same;
        const bool later = e.endedUnixSeconds >= n.endedUnixSeconds;
        for (const NodeMetrics::Score& s : e.scores) {
            const auto found = std::find_if(n.scores.begin(), n.scores.end(), [&](const auto& t) {
                return t.mode == s.mode && t.workers == s.workers;
            });
            if (found == n.scores.end()) {
                n.scores.push_back(s);
            } else if (later) {
                *found = s;
            }
        }
        for (const auto& [processor, rows] : e.wrongRows)
            n.wrongRows[processor] = std::max(n.wrongRows[processor], rows);
        n.unattributedWrongRows = std::max(n.unattributedWrongRows, e.unattributedWrongRows);
        if (e.verdict && (later || !n.verdict)) {
            n.verdict = e.verdict;
            n.processorsNotTested = e.processorsNotTested;
        }
        if (later) {
            n.version = e.version;
            n.instructionSet = e.instructionSet;
            n.processorModel = e.processorModel;
            n.endedUnixSeconds = e.endedUnixSeconds;
            n.durationSeconds = e.durationSeconds;
        }
    }
    return nodes;
}

// --- the text -----------------------------------------------------------------------------

// A label value: `\`, `"` and a line break escaped, and every byte that is not part of a UTF-8
// character replaced by U+FFFD (the format is UTF-8, and Prometheus refuses a file with any
// such byte).
std::string labelValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte == '\\') {
                out += "\\\\";
            } else if (byte == '"') {
                out += "\\\"";
            } else if (byte == '\n') {
                out += "\\n";
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        // The length of the character this byte begins, and the least code point it may hold
        // (a shorter form is not UTF-8).
        std::size_t length = 0;
        std::uint32_t least = 0;
        std::uint32_t code = 0;
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2, least = 0x80, code = byte & 0x1Fu;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3, least = 0x800, code = byte & 0x0Fu;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4, least = 0x10000, code = byte & 0x07u;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0u) == 0x80u;
            code = (code << 6) | (next & 0x3Fu);
        }
        valid = valid && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// A sample's value: the shortest text that reads back as the same double.
std::string sampleValue(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

using Labels = std::vector<std::pair<const char*, std::string>>;

struct Metric {
    const char* name;
    const char* type;
    const char* help;
    std::string samples;

    void add(const Labels& labels, double value) {
        samples += name;
        samples += '{';
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) samples += ',';
            samples += labels[i].first;
            samples += "=\"" + labelValue(labels[i].second) + '"';
        }
        samples += "} " + sampleValue(value) + "\n";
    }
};

std::string textOf(const std::vector<NodeMetrics>& nodes) {
    // The HELP texts never change: node_exporter drops a metric whose HELP differs between two
    // files of its folder.
    Metric info{"quarn_info",
                "gauge",
                "The quarn build and the machine it ran on, in its labels; always 1.",
                {}};
    Metric score{"quarn_benchmark_score",
                 "gauge",
                 "The score of the last run: the median of the runs of the phase with the most "
                 "workers, in points (higher is better).",
                 {}};
    Metric verdict{"quarn_stability_verdict",
                   "gauge",
                   "The verdict of the last stability test: 1 for the verdict it gave, 0 for the "
                   "others.",
                   {}};
    Metric wrong{"quarn_stability_rows_wrong_total",
                 "counter",
                 "Rows computed wrongly on each processor in the last run or stability test.",
                 {}};
    Metric untested{"quarn_stability_processors_not_tested",
                    "gauge",
                    "Processors the last stability test did not test at full load for the whole "
                    "test.",
                    {}};
    Metric ended{"quarn_last_run_timestamp_seconds",
                 "gauge",
                 "When the last run or stability test ended, in seconds since the Unix epoch.",
                 {}};
    Metric duration{"quarn_run_duration_seconds",
                    "gauge",
                    "How long the last run or stability test took, in seconds.",
                    {}};

    for (const NodeMetrics& n : nodes) {
        info.add({{"node", n.node},
                  {"version", n.version},
                  {"instruction_set", n.instructionSet},
                  {"processor_model", n.processorModel}},
                 1);
        for (const NodeMetrics::Score& s : n.scores) {
            score.add({{"node", n.node}, {"mode", s.mode}, {"workers", std::to_string(s.workers)}},
                      s.value);
        }
        if (n.verdict) {
            for (const char* v : {"stable", "unstable", "incomplete", "stopped"})
                verdict.add({{"node", n.node}, {"verdict", v}}, *n.verdict == v ? 1 : 0);
        }
        if (n.renders) {
            for (const auto& [processor, rows] : n.wrongRows)
                wrong.add({{"node", n.node}, {"processor", std::to_string(processor)}},
                          static_cast<double>(rows));
            if (n.unattributedWrongRows > 0)
                wrong.add({{"node", n.node}, {"processor", "unknown"}},
                          static_cast<double>(n.unattributedWrongRows));
        }
        if (n.processorsNotTested)
            untested.add({{"node", n.node}}, static_cast<double>(*n.processorsNotTested));
        ended.add({{"node", n.node}}, n.endedUnixSeconds);
        duration.add({{"node", n.node}}, n.durationSeconds);
    }

    std::string text;
    for (const Metric* m : {&info, &score, &verdict, &wrong, &untested, &ended, &duration}) {
        if (m->samples.empty()) continue;
        text += std::string("# HELP ") + m->name + " " + m->help + "\n";
        text += std::string("# TYPE ") + m->name + " " + m->type + "\n";
        text += m->samples;
    }
    return text;
}

}  // namespace

std::string metricsText(const ordered_json& document, double writtenUnixSeconds) {
    const std::string mode = textOf(member(document, "mode"));
    if (mode == "benchmark" || mode == "stress" || mode == "list-cpus")
        return textOf(std::vector<NodeMetrics>{resultMetrics(document, writtenUnixSeconds)});
    if (mode == "summarize") {
        std::vector<NodeMetrics> entries;
        for (const ordered_json& entry : arrayOf(member(document, "nodes")))
            if (auto m = fleetNodeMetrics(entry, writtenUnixSeconds)) entries.push_back(*m);
        return textOf(mergedByNode(std::move(entries)));
    }
    throw std::invalid_argument("no metrics for a document of mode \"" + mode + "\"");
}

void writeMetricsFile(const std::filesystem::path& path, const ordered_json& document) {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    writeFileWhole(path, metricsText(document, now));
}

}  // namespace quarn::cli
