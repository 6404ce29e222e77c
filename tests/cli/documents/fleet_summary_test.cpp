#include "cli/documents/fleet_summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "cli/console/terminal_text.h"
#include "cli/documents/summary_chart.h"
#include "cli/exit_status.h"

namespace quarn::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A node's record as readNodeRecord makes it of a stable test on two processors.
NodeRecord node(const std::string& name, std::optional<double> score) {
    NodeRecord r;
    r.file = name + ".json";
    r.node = name;
    r.mode = "stress";
    r.verdict = "stable";
    r.score = score;
    r.workers = 2;
    r.instructionSet = "avx2";
    r.processorModel = "Test CPU";
    r.exitStatus = 0;
    return r;
}

// "n" and the number. Appended, not added: GCC 12 at -O3 warns falsely (-Wrestrict) about
// "n" + std::to_string(i).
std::string named(std::size_t number) {
    std::string name = "n";
    name += std::to_string(number);
    return name;
}

// Scores near 1000 with the small spread of a real fleet.
std::vector<NodeRecord> soundFleet(std::size_t count) {
    std::vector<NodeRecord> fleet;
    for (std::size_t i = 0; i < count; ++i) {
        fleet.push_back(node(named(i + 1), 1000.0 + static_cast<double>(i % 5) * 4));
    }
    return fleet;
}

const NodeSummary& find(const FleetSummary& s, const std::string& name) {
    const auto found = std::find_if(s.nodes.begin(), s.nodes.end(),
                                    [&](const NodeSummary& n) { return n.record.node == name; });
    if (found == s.nodes.end()) throw std::runtime_error("no node " + name);
    return *found;
}

std::vector<FlagKind> kinds(const NodeSummary& n) {
    std::vector<FlagKind> result;
    for (const NodeFlag& f : n.flags) result.push_back(f.kind);
    return result;
}

TEST(FleetSummary, ASoundFleetFlagsNothingAndGivesItsMedianAndSpread) {
    const FleetSummary s = summarizeFleet(soundFleet(10), {});
    EXPECT_EQ(s.exitStatus, kExitSuccess);
    ASSERT_EQ(s.groups.size(), 1u);
    EXPECT_EQ(s.groups[0].nodes, 10u);
    EXPECT_DOUBLE_EQ(s.groups[0].median, 1008.0);
    EXPECT_DOUBLE_EQ(s.groups[0].mad, 4.0);
    EXPECT_TRUE(s.groups[0].judged);
    for (const NodeSummary& n : s.nodes) EXPECT_TRUE(n.flags.empty()) << n.record.node;
    const std::string text = fleetText(s);
    EXPECT_THAT(text, HasSubstr("10 nodes, median 1008, MAD 4"));
    EXPECT_THAT(text, HasSubstr("no node flagged"));
    EXPECT_EQ(fleetJson(s)["exitStatus"], 0);
}

TEST(FleetSummary, ASlowNodeAndAWrongRowAreFlaggedByNameAndTheWrongRowDecidesTheStatus) {
    std::vector<NodeRecord> fleet = soundFleet(8);
    fleet[2].score = 1004.0 / 3.0;  // n3 at a third of the fleet's score
    fleet[5].wrongRows = 1;         // n6 computed one row wrongly on processor 17
    fleet[5].wrongProcessors = {17};
    fleet[5].verdict = "unstable";
    fleet[5].exitStatus = 3;
    const FleetSummary s = summarizeFleet(fleet, {});
    EXPECT_EQ(s.exitStatus, kExitPictureMismatch);
    EXPECT_EQ(s.computedWrongly, 1u);
    EXPECT_EQ(s.flaggedOtherwise, 1u);
    EXPECT_THAT(kinds(find(s, "n3")), ElementsAre(FlagKind::outlier));
    EXPECT_THAT(kinds(find(s, "n6")), ElementsAre(FlagKind::computedWrongly));
    const std::string text = fleetText(s);
    EXPECT_THAT(text, HasSubstr("n3: score 335 is an outlier: 33 % of the median"));
    EXPECT_THAT(text, HasSubstr("n6: computed wrongly: 1 wrong row on processor 17 [n6.json]"));
    EXPECT_THAT(text,
                HasSubstr("1 node computed wrongly (quarantine it), 1 node flagged otherwise"));
    const auto json = fleetJson(s);
    EXPECT_EQ(json["flagged"]["computedWrongly"], nlohmann::ordered_json::array({"n6"}));
    EXPECT_EQ(json["flagged"]["otherwise"], nlohmann::ordered_json::array({"n3"}));

    // Without the wrong row, the outlier alone gives the status of a node flagged otherwise.
    fleet[5] = node("n6", 1000.0);
    EXPECT_EQ(summarizeFleet(fleet, {}).exitStatus, kExitNodeFlagged);
}

// The rule: further than k x 1.4826 x MAD and further than a share of the median.
TEST(FleetSummary, TheOutlierRuleNeedsBothTheMadAndTheRelativeDeviation) {
    const struct {
        std::vector<double> scores;  // the last is the one judged
        OutlierRule rule;
        bool flagged;
        const char* why;
    } cases[] = {
        {{1000, 1000, 1000, 1000, 970}, {}, false, "a MAD of 0 does not flag 3 % of noise"},
        {{1000, 1000, 1000, 1000, 940}, {}, true, "6 % below a MAD of 0 is beyond 5 %"},
        {{1000, 1000, 1000, 1000, 940}, {3.5, 0.10, 3}, false, "a minimum of 10 % keeps 6 %"},
        {{1000, 1010, 990, 1020, 980, 1070}, {}, false, "7 % within 3.5 x 1.4826 x MAD of 15"},
        {{1000, 1010, 990, 1020, 980, 1070}, {2.0, 0.05, 3}, true, "k 2 flags it"},
        {{1000, 1000, 1500}, {}, true, "fast is as suspicious as slow"},
        {{1000, 333}, {}, false, "two nodes are too few to judge"},
    };
    for (const auto& c : cases) {
        std::vector<NodeRecord> fleet;
        for (std::size_t i = 0; i < c.scores.size(); ++i) {
            fleet.push_back(node(named(i), c.scores[i]));
        }
        const FleetSummary s = summarizeFleet(fleet, c.rule);
        const std::string last = named(c.scores.size() - 1);
        EXPECT_EQ(!find(s, last).flags.empty(), c.flagged) << c.why;
        EXPECT_EQ(s.exitStatus, c.flagged ? kExitNodeFlagged : kExitSuccess) << c.why;
    }
}

TEST(FleetSummary, ScoresAreJudgedOnlyAgainstComparableNodes) {
    std::vector<NodeRecord> fleet = soundFleet(4);
    // Each of these differs from the four in one thing that changes the score, and would be
    // an outlier among them.
    const auto variant = [&](const std::string& name, auto change) {
        NodeRecord r = node(name, 3000.0);
        change(r);
        fleet.push_back(r);
    };
    variant("isa", [](NodeRecord& r) { r.instructionSet = "avx512"; });
    variant("model", [](NodeRecord& r) { r.processorModel = "Other CPU"; });
    variant("workers", [](NodeRecord& r) { r.workers = 6; });
    variant("mode", [](NodeRecord& r) {
        r.mode = "benchmark";
        r.verdict = "verified";
    });
    variant("picture", [](NodeRecord& r) { r.workload = "ff00"; });
    variant("repeated", [](NodeRecord& r) { r.comparable = false; });
    const FleetSummary s = summarizeFleet(fleet, {});
    EXPECT_EQ(s.exitStatus, kExitSuccess);
    EXPECT_EQ(s.groups.size(), 6u) << "the four, and one of each variant but the repeated one";
    EXPECT_FALSE(find(s, "repeated").group);
    const std::string text = fleetText(s);
    EXPECT_THAT(text, HasSubstr("1 node, median 3000, MAD 0 (0.0 %), 3000 to 3000; too few "
                                "nodes to judge (at least 3)"));
    EXPECT_THAT(text, HasSubstr("not compared (repeated processors)"));
}

TEST(FleetSummary, FailedStoppedAndIncompleteTestsAreFlaggedWithTheirProcessors) {
    std::vector<NodeRecord> fleet = soundFleet(4);
    NodeRecord incomplete = node("incomplete", 1000.0);
    incomplete.verdict = "incomplete";
    incomplete.exitStatus = 1;
    incomplete.notTested = {6, 7};
    incomplete.notTestedReason = "not at full load";
    NodeRecord stopped = node("stopped", 1000.0);
    stopped.verdict = "stopped";
    stopped.stopped = true;
    stopped.exitStatus = 143;
    NodeRecord vendor = node("vendor", std::nullopt);
    vendor.verdict = "";
    vendor.error = "this build of quarn runs only on\nother processors";
    vendor.exitStatus = 4;
    NodeRecord silent = node("silent", 1000.0);
    silent.exitStatus = 1;
    fleet.insert(fleet.end(), {incomplete, stopped, vendor, silent});
    const FleetSummary s = summarizeFleet(fleet, {});
    EXPECT_EQ(s.exitStatus, kExitNodeFlagged);
    EXPECT_EQ(s.flaggedOtherwise, 4u);
    EXPECT_THAT(kinds(find(s, "incomplete")), ElementsAre(FlagKind::incomplete));
    EXPECT_THAT(kinds(find(s, "stopped")), ElementsAre(FlagKind::stopped));
    EXPECT_THAT(kinds(find(s, "vendor")), ElementsAre(FlagKind::failed));
    EXPECT_THAT(kinds(find(s, "silent")), ElementsAre(FlagKind::failed));
    const std::string text = fleetText(s);
    EXPECT_THAT(text, HasSubstr("incomplete: incomplete: processors 6,7 not (fully) tested (not "
                                "at full load)"));
    EXPECT_THAT(text, HasSubstr("stopped: stopped before the end (exit status 143)"));
    EXPECT_THAT(text, HasSubstr("vendor: failed (exit status 4): this build of quarn runs only on "
                                "other processors"))
        << "a message keeps to one line";
    EXPECT_THAT(text, HasSubstr("silent: failed: exit status 1"));
    EXPECT_THAT(text, Not(HasSubstr("quarantine")));
}

TEST(FleetSummary, NodesAreListedInTheOrderPeopleNumberThem) {
    const struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"node9", "node10", true}, {"node10", "node9", false},
        {"n007", "n8", true},      {"n1a", "n1b", true},
        {"n1", "n1", false},       {"rack2-n10", "rack10-n1", true},
        {"n1", "n1-b", true},      {"", "a", true},
        {"b", "a10", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
    std::vector<NodeRecord> fleet;
    for (const char* name : {"n10", "n2", "n1"}) fleet.push_back(node(name, 1000.0));
    const FleetSummary s = summarizeFleet(fleet, {});
    EXPECT_EQ(s.nodes[0].record.node, "n1");
    EXPECT_EQ(s.nodes[1].record.node, "n2");
    EXPECT_EQ(s.nodes[2].record.node, "n10");
}

// Node names come from documents a user was handed: the chart replaces what XML forbids, so
// that it stays a well-formed picture whatever the names hold.
TEST(FleetSummary, TheChartReplacesCharactersXmlForbidsInNodeNames) {
    std::vector<NodeRecord> fleet = soundFleet(4);
    fleet[0].node = std::string("nul\0name", 8);
    fleet[1].node = "esc\x1B \xEF\xBF\xBE";
    fleet[2].node = "cut \xE2\x82";
    fleet[3].node = "a & <b>";
    fleet[3].score = 1.0;  // flagged, so its name is drawn
    const std::string svg = fleetChartSvg(summarizeFleet(fleet, {}));
    for (const char c : svg) {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 0x20 || b == '\n' || b == '\t' || b == '\r') << int(b);
    }
    EXPECT_EQ(svg.find("\xEF\xBF\xBE"), std::string::npos);
    EXPECT_EQ(svg.find("\xE2\x82\""), std::string::npos);
    EXPECT_NE(svg.find("a &amp; &lt;b&gt;"), std::string::npos);
}

// Every field a document gives reaches the table through the terminal's sanitizer: a hostile
// document can neither send the terminal a control sequence nor forge a line, and a NUL does
// not cut the text after it.
TEST(FleetSummary, TheTableCarriesNoControlCharacterFromADocument) {
    const std::string esc = "\x1b]0;owned\x07\x1b[2J\r\nn9  stress  stable";
    const struct {
        const char* field;
        std::function<void(NodeRecord&)> set;
    } cases[] = {
        {"node", [&](NodeRecord& r) { r.node = "n1" + esc; }},
        {"error", [&](NodeRecord& r) { r.error = esc; }},
        {"job", [&](NodeRecord& r) { r.job = "slurm job " + esc; }},
        {"host", [&](NodeRecord& r) { r.hostName = esc; }},
        {"file", [&](NodeRecord& r) { r.file = esc + ".json"; }},
        {"verdict", [&](NodeRecord& r) { r.mode = "benchmark", r.verdict = esc; }},
        {"reason", [&](NodeRecord& r) { r.notTested = {1}, r.notTestedReason = esc; }},
        {"processor", [&](NodeRecord& r) { r.processorModel = std::string("CPU\0", 4) + esc; }},
        {"workload", [&](NodeRecord& r) { r.workload = esc; }},
        {"warning",
         [&](NodeRecord& r) {
             r.warnings = {{esc, 2}};
         }},
        {"c1 and bidi",
         [&](NodeRecord& r) {
             r.error =
                 "\xc2\x9b"
                 "2J \xe2\x80\xae"
                 "x \x9b";
         }},
    };
    for (const auto& c : cases) {
        std::vector<NodeRecord> fleet = soundFleet(3);
        c.set(fleet[0]);
        const std::string text = fleetText(summarizeFleet(fleet, {}));
        for (const char ch : text) {
            const auto b = static_cast<unsigned char>(ch);
            EXPECT_TRUE((b >= 0x20 && b != 0x7f) || b == '\n') << c.field << ": byte " << int(b);
        }
        EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << c.field;
        EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos) << c.field;
        EXPECT_THAT(text, Not(HasSubstr("\nn9  stress"))) << c.field << ": a forged line";
    }
    std::vector<NodeRecord> fleet = soundFleet(3);
    for (NodeRecord& r : fleet) r.processorModel = std::string("Test\0CPU 9000", 13);
    EXPECT_THAT(fleetText(summarizeFleet(fleet, {})), HasSubstr("Test?CPU 9000, 2 workers"))
        << "the group label goes on after a NUL";
}

// The columns line up as a terminal shows them, whatever script a node's name is in.
TEST(FleetSummary, TheTableAlignsNamesByTheirWidthOnTheScreen) {
    std::vector<NodeRecord> fleet = soundFleet(4);
    fleet[0].node = "\xe8\x8a\x82\xe7\x82\xb9-1";  // two wide ideographs: 6 columns
    fleet[1].node = "n\xc5\x93ud-2";               // a two-byte letter: 6 columns
    fleet[2].node = "noeud3";
    fleet[3].node = "e\xcc\x81toile";  // a combining accent: 6 columns
    const std::string text = fleetText(summarizeFleet(fleet, {}));
    std::vector<std::size_t> modeColumns;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        const std::size_t at = line.find("stress");
        if (at == std::string::npos) continue;
        modeColumns.push_back(displayWidth(line.substr(0, at)));
    }
    ASSERT_EQ(modeColumns.size(), 4u) << text;
    for (const std::size_t column : modeColumns) EXPECT_EQ(column, modeColumns[0]) << text;
}

// A document that records no outcome, or no score, is shown as failed and flagged as failed,
// never counted as a sound node.
TEST(FleetSummary, ADocumentThatRecordsNoOutcomeIsFlagged) {
    const char* const documents[] = {
        R"({"schemaVersion": 2, "mode": "benchmark"})",
        R"({"schemaVersion": 1, "mode": "benchmark", "exitStatus": 0})",
        R"({"schemaVersion": 2, "mode": "benchmark", "picture": {"verdict": "verified"},
            "exitStatus": 0})",
        R"({"schemaVersion": 2, "mode": "stress", "verdict": "stable", "summary": [
            {"phase": "stress", "workers": 2, "runs": 1, "score": {"median": 1000}}]})",
    };
    for (const char* document : documents) {
        std::vector<NodeRecord> fleet = soundFleet(3);
        fleet.push_back(readNodeRecord(nlohmann::json::parse(document), "x.json"));
        const FleetSummary s = summarizeFleet(fleet, {});
        EXPECT_EQ(s.exitStatus, kExitNodeFlagged) << document;
        EXPECT_EQ(kinds(find(s, "x")), std::vector<FlagKind>{FlagKind::failed}) << document;
    }
}

}  // namespace
}  // namespace quarn::cli
