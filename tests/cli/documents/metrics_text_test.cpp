#include "cli/documents/metrics_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/files/safe_write.h"
#include "tests/cli/documents/metrics_cases.h"
#include "tests/testkit/test_folder.h"

namespace quarn::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::MetricsCase;
using ::testing::Not;

// 2027-01-01T00:00:00Z: when a document that does not say ended.
constexpr double kWritten = 1798761600.0;

const std::vector<MetricsCase>& cases() {
    static const std::vector<MetricsCase> all = testing::metricsCases(QUARN_TEST_METRICS_FIXTURES);
    return all;
}
const nlohmann::ordered_json& documentOf(const std::string& name) {
    for (const MetricsCase& c : cases())
        if (c.name == name) return c.document;
    throw std::logic_error("no metrics case " + name);
}
std::string textOf(const std::string& name) { return metricsText(documentOf(name), kWritten); }

// One sample as the text format has it, its label values unescaped.
struct Sample {
    std::string metric;
    std::vector<std::pair<std::string, std::string>> labels;  // in their order
    std::string value;
};

// Reads the text as a strict reader of the format would, failing the test at the first line
// that breaks a rule of the contract: HELP then TYPE before a metric's samples, which stay
// together; a counter ending in _total; `node` on every series; label values escaped and
// UTF-8; no timestamp; no series twice; a line break after the last line.
std::vector<Sample> parseText(const std::string& text) {
    std::vector<Sample> samples;
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << "the text ends without a line break";
    std::istringstream lines(text);
    std::string line;
    std::string helped, typed;
    std::set<std::string> finished;
    std::set<std::string> series;
    const std::regex sampleLine(R"(^([a-z_]+)\{([\s\S]*)\} (\S+)$)");
    const std::regex typeLine(R"(^# TYPE ([a-z_]+) (gauge|counter)$)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (line.rfind("# HELP ", 0) == 0) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_FALSE(finished.count(name)) << "samples of " << name << " are apart";
            if (!helped.empty()) finished.insert(helped);
            helped = name;
            typed.clear();
        } else if (std::regex_match(line, m, typeLine)) {
            EXPECT_EQ(m[1], helped) << "TYPE without its HELP: " << line;
            if (m[2] == "counter") {
                EXPECT_TRUE(m[1].str().ends_with("_total")) << "counter without _total: " << line;
            }
            typed = m[1];
        } else if (std::regex_match(line, m, sampleLine)) {
            Sample s{m[1], {}, m[3]};
            EXPECT_EQ(s.metric, typed) << "a sample without its HELP and TYPE: " << line;
            const std::string body = m[2];
            for (std::size_t i = 0; i < body.size();) {
                const std::size_t eq = body.find("=\"", i);
                if (eq == std::string::npos) {
                    ADD_FAILURE() << "a label without a quoted value: " << line;
                    break;
                }
                std::string value;
                std::size_t k = eq + 2;
                for (; k < body.size() && body[k] != '"'; ++k) {
                    if (body[k] != '\\') {
                        value += body[k];
                        continue;
                    }
                    const char next = k + 1 < body.size() ? body[++k] : '?';
                    if (next == 'n') {
                        value += '\n';
                    } else if (next == '\\' || next == '"') {
                        value += next;
                    } else {
                        ADD_FAILURE() << "an escape the format does not have: " << line;
                    }
                }
                s.labels.emplace_back(body.substr(i, eq - i), value);
                i = k + 1;
                if (i < body.size()) {
                    EXPECT_EQ(body[i], ',') << line;
                    ++i;
                }
            }
            EXPECT_FALSE(s.labels.empty() || s.labels[0].first != "node")
                << "a series without node first: " << line;
            EXPECT_TRUE(series.insert(s.metric + "{" + body + "}").second)
                << "a series twice: " << line;
            EXPECT_NO_THROW((void)std::stod(s.value)) << line;
            samples.push_back(s);
        } else {
            ADD_FAILURE() << "a line that is neither HELP, TYPE nor a sample: " << line;
        }
    }
    // Every byte of the text is UTF-8: Prometheus refuses a file with one that is not.
    EXPECT_NO_THROW((void)nlohmann::json(text).dump()) << "the text is not UTF-8";
    return samples;
}

// Every kind of document, with the series each must have and those it must not: the values
// are the fixtures' own (the run ended at its conditions' time plus its duration).
TEST(MetricsText, EachKindOfDocumentGivesTheSeriesOfTheContract) {
    const std::string info =
        R"(quarn_info{node="vm",version="0.2.0",instruction_set="avx512",processor_model="AMD EPYC"} 1)";
    const std::string wrong0 = R"(quarn_stability_rows_wrong_total{node="vm",processor="0"} 0)";
    const std::string wrong1 = R"(quarn_stability_rows_wrong_total{node="vm",processor="1"} 0)";
    const std::string verdict = R"(quarn_stability_verdict{node="vm",verdict=)";
    const struct {
        const char* name;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } table[] = {
        {"benchmark",
         {info, R"(quarn_benchmark_score{node="vm",mode="benchmark",workers="2"} 322585.53125)",
          wrong0, wrong1, R"(quarn_last_run_timestamp_seconds{node="vm"} 1799106124.5138845)",
          R"(quarn_run_duration_seconds{node="vm"} 12.513884573)"},
         {"quarn_stability_verdict", "quarn_stability_processors_not_tested", "unknown"}},
        {"benchmark-wrong-picture",
         {wrong0, wrong1, R"(quarn_stability_rows_wrong_total{node="vm",processor="unknown"} 2)",
          R"(quarn_run_duration_seconds{node="vm"} 25.027769146)"},
         {"quarn_stability_verdict"}},
        {"benchmark-scaling-one-processor",
         {R"(quarn_benchmark_score{node="vm",mode="benchmark",workers="1"} 1000.5)"},
         {"1001.5"}},
        {"scaling-curve",
         {R"(quarn_benchmark_score{node="vm",mode="benchmark",workers="2"} 318032.65625)",
          R"(quarn_run_duration_seconds{node="vm"} 38.043051309)"},
         {R"(workers="1")", "quarn_stability_verdict"}},
        {"stress-stable",
         {info, R"(quarn_benchmark_score{node="vm",mode="stress",workers="2"} 322833.09375)",
          verdict + R"("stable"} 1)", verdict + R"("unstable"} 0)", verdict + R"("incomplete"} 0)",
          verdict + R"("stopped"} 0)", wrong0, wrong1,
          R"(quarn_stability_processors_not_tested{node="vm"} 0)",
          R"(quarn_last_run_timestamp_seconds{node="vm"} 1799106125.4847994)",
          R"(quarn_run_duration_seconds{node="vm"} 1.484799281)"},
         {"unknown"}},
        {"stress-unstable",
         {verdict + R"("unstable"} 1)", verdict + R"("stable"} 0)", wrong0,
          R"(quarn_stability_rows_wrong_total{node="vm",processor="1"} 3)",
          R"(quarn_stability_processors_not_tested{node="vm"} 0)"},
         {wrong1}},
        {"stress-incomplete",
         {verdict + R"("incomplete"} 1)", verdict + R"("stable"} 0)",
          R"(quarn_stability_processors_not_tested{node="vm"} 1)"},
         {}},
        // Stopped: no score; a processor counted once however many reasons it has.
        {"stress-stopped",
         {verdict + R"("stopped"} 1)", verdict + R"("stable"} 0)", wrong0, wrong1,
          R"(quarn_stability_processors_not_tested{node="vm"} 2)"},
         {"quarn_benchmark_score"}},
        // Failed before it ran: nothing tested, and it ended when its metrics were written.
        {"stress-failed",
         {verdict + R"("incomplete"} 1)", verdict + R"("stable"} 0)",
          R"(quarn_stability_processors_not_tested{node="vm"} 15)",
          R"(quarn_last_run_timestamp_seconds{node="vm"} 1798761600)",
          R"(quarn_run_duration_seconds{node="vm"} 0)"},
         {"quarn_benchmark_score", "quarn_stability_rows_wrong_total"}},
        {"list-cpus",
         {info, R"(quarn_last_run_timestamp_seconds{node="vm"} 1798761600)",
          R"(quarn_run_duration_seconds{node="vm"} 0)"},
         {"quarn_benchmark_score", "quarn_stability_verdict", "quarn_stability_rows_wrong_total",
          "quarn_stability_processors_not_tested"}},
        // A fleet: each node's series, n1's two documents as one node (its two scores, the
        // stability test's times, which ended last), the node without a document left out.
        {"fleet",
         {R"(quarn_info{node="n1",version="0.2.0",instruction_set="avx512",processor_model="AMD EPYC"} 1)",
          R"(quarn_benchmark_score{node="n1",mode="benchmark",workers="2"} 322585.53125)",
          R"(quarn_benchmark_score{node="n1",mode="stress",workers="2"} 322833.09375)",
          R"(quarn_stability_verdict{node="n1",verdict="stable"} 1)",
          R"(quarn_last_run_timestamp_seconds{node="n1"} 1799106125.4847994)",
          R"(quarn_run_duration_seconds{node="n1"} 1.484799281)",
          R"(quarn_stability_verdict{node="n2",verdict="unstable"} 1)",
          R"(quarn_stability_rows_wrong_total{node="n2",processor="0"} 0)",
          R"(quarn_stability_rows_wrong_total{node="n2",processor="1"} 3)",
          R"(quarn_stability_verdict{node="n3",verdict="incomplete"} 1)",
          R"(quarn_stability_processors_not_tested{node="n3"} 15)",
          R"(quarn_last_run_timestamp_seconds{node="n3"} 1798761600)"},
         {R"(node="n9")", R"(node="vm")", "unknown"}},
        {"stress-kubernetes",
         {R"(quarn_stability_verdict{node="k8s-node-3",verdict="stable"} 1)",
          R"(quarn_stability_rows_wrong_total{node="k8s-node-3",processor="1"} 0)"},
         {R"(node="vm")"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const std::string text = textOf(row.name);
        for (const std::string& line : row.present) EXPECT_THAT(text, HasSubstr(line + "\n"));
        for (const std::string& part : row.absent) EXPECT_THAT(text, Not(HasSubstr(part)));
    }
}

// `quarn summarize --metrics` of one node writes what the node's own --metrics writes: a fleet's
// file and a machine's own file agree, for every kind of run.
TEST(MetricsText, AFleetOfOneNodeGivesTheNodesOwnMetrics) {
    for (const MetricsCase& c : cases()) {
        const std::string mode = c.document["mode"];
        if (mode != "benchmark" && mode != "stress") continue;
        SCOPED_TRACE(c.name);
        const std::string text =
            c.document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        const NodeRecord record = readNodeRecord(nlohmann::json::parse(text), c.name + ".json");
        const nlohmann::ordered_json fleet = fleetJson(summarizeFleet({record}, FleetRules()));
        EXPECT_EQ(metricsText(fleet, kWritten), metricsText(c.document, kWritten));
    }
}

TEST(MetricsText, EveryTextIsWellFormedWithHelpAndTypeAndNoTimestamps) {
    for (const MetricsCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string text = metricsText(c.document, kWritten);
        const std::vector<Sample> samples = parseText(text);
        EXPECT_FALSE(samples.empty());
        // The same document gives the same text: nothing but the document decides it.
        EXPECT_EQ(text, metricsText(c.document, kWritten));
    }
}

// A node name, processor model, version or instruction set with quotes, backslashes, line
// breaks and control characters reads back as it was; a byte that is not UTF-8 as U+FFFD.
TEST(MetricsText, HostileLabelValuesAreEscapedAndReadBackAsTheirText) {
    const std::vector<Sample> samples = parseText(textOf("stress-hostile"));
    std::string expected = testing::kHostileText;
    expected.replace(expected.find('\xff'), 1, "\xEF\xBF\xBD");
    ASSERT_FALSE(samples.empty());
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.metric);
        EXPECT_EQ(s.labels[0].second, expected);
        if (s.metric != "quarn_info") continue;
        ASSERT_EQ(s.labels.size(), 4u);
        for (const auto& [name, value] : s.labels) EXPECT_EQ(value, expected) << name;
    }
    // One line per sample: the line break inside the names never starts a line.
    EXPECT_EQ(samples.size(), 11u);
}

// The metric names, label names and HELP and TYPE lines of the golden examples, which the
// alert rules' tests feed Prometheus, are those quarn writes for the same kind of run.
TEST(MetricsText, TheGoldenExamplesHaveTheSameMetricsAndLabels) {
    const auto shape = [](const std::string& text) {
        std::vector<std::string> lines;
        for (const Sample& s : parseText(text)) {
            std::string line = s.metric;
            for (const auto& label : s.labels)
                line += " " + label.first + (label.first == "verdict" ? "=" + label.second : "");
            if (lines.empty() || lines.back() != line) lines.push_back(line);
        }
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("# ", 0) == 0) lines.push_back(line);
        return lines;
    };
    const struct {
        const char* golden;
        const char* name;
    } pairs[] = {{"benchmark-healthy.prom", "benchmark"},
                 {"stress-stable.prom", "stress-stable"},
                 {"stress-unstable.prom", "stress-unstable"},
                 {"stress-incomplete.prom", "stress-incomplete"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.golden);
        EXPECT_EQ(shape(testkit::fileContents(fs::path(QUARN_TEST_PROMETHEUS_DIR) / pair.golden)),
                  shape(textOf(pair.name)));
    }
}

// Every quarn metric the alert rules read is in the text of a stability test (which has every
// metric) and the ones a benchmark has in a benchmark's.
TEST(MetricsText, EveryMetricTheAlertRulesReadIsWritten) {
    const std::string rules = testkit::fileContents(QUARN_TEST_ALERT_RULES);
    ASSERT_FALSE(rules.empty()) << QUARN_TEST_ALERT_RULES;
    std::set<std::string> used;
    const std::regex name(R"((^|[^:a-z_])(quarn_[a-z_]+))");
    for (auto it = std::sregex_iterator(rules.begin(), rules.end(), name);
         it != std::sregex_iterator(); ++it)
        used.insert((*it)[2]);
    EXPECT_GE(used.size(), 5u);
    const auto written = [](const std::string& caseName) {
        std::set<std::string> names;
        for (const Sample& s : parseText(textOf(caseName))) names.insert(s.metric);
        return names;
    };
    const std::set<std::string> stress = written("stress-unstable");
    const std::set<std::string> benchmark = written("benchmark");
    for (const std::string& metric : used) {
        EXPECT_TRUE(stress.count(metric)) << metric << " is read by the rules but not written";
        if (metric.find("stability_verdict") == std::string::npos &&
            metric.find("not_tested") == std::string::npos) {
            EXPECT_TRUE(benchmark.count(metric)) << metric << " is not in a benchmark's metrics";
        }
    }
}

TEST(MetricsText, ADocumentOfAnotherKindIsRefused) {
    for (const char* mode : {"compare", "", "chart"}) {
        nlohmann::ordered_json document = documentOf("benchmark");
        document["mode"] = mode;
        EXPECT_THROW((void)metricsText(document, kWritten), std::invalid_argument) << mode;
    }
}

// The file is replaced whole, through a temporary file that the collector does not read.
TEST(MetricsText, TheFileIsReplacedWholeAndNothingElseIsLeft) {
    const fs::path folder = testkit::freshTestFolder("quarn_metrics_text_test");
    const fs::path file = folder / "quarn.prom";
    std::ofstream(file) << "old\n";
    writeMetricsFile(file, documentOf("stress-unstable"));
    EXPECT_EQ(testkit::fileContents(file), textOf("stress-unstable"));
    EXPECT_THAT(testkit::folderEntries(folder), ::testing::ElementsAre("quarn.prom"));
    EXPECT_THROW(writeMetricsFile(folder / "missing" / "quarn.prom", documentOf("benchmark")),
                 FileWriteError);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quarn::cli
