#include "cli/documents/fleet_summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "cli/console/terminal_text.h"
#include "cli/documents/summary_chart.h"
#include "cli/exit_status.h"
#include "support/sha256.h"

namespace quarn::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A node's record as readNodeRecord makes it of a stable test on two processors.
NodeRecord node(const std::string& name, std::optional<double> score) {
    // Fields not set here, such as workload and comparable, keep their defaults, which must be
    // alike for the nodes to fall into one group. Without a score the record stands for a node
    // that never came to a result.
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
        // Names count from 1 while indexes count from 0, so fleet[2] is n3. The scores repeat
        // 1000, 1004, 1008, 1012, 1016.
        fleet.push_back(node(named(i + 1), 1000.0 + static_cast<double>(i % 5) * 4));
    }
    return fleet;
}

// Returns a reference into the summary, which must therefore outlive its use. An unknown name
// throws instead of returning an end iterator, so a misspelt name fails the test with a clear
// message.
const NodeSummary& find(const FleetSummary& s, const std::string& name) {
    const auto found = std::find_if(s.nodes.begin(), s.nodes.end(),
                                    [&](const NodeSummary& n) { return n.record.node == name; });
    if (found == s.nodes.end()) throw std::runtime_error("no node " + name);
    return *found;
}

// Keeps the order and any repeats, so that ElementsAre with one kind also proves that the node got
// no second flag.
std::vector<FlagKind> kinds(const NodeSummary& n) {
    std::vector<FlagKind> result;
    for (const NodeFlag& f : n.flags) result.push_back(f.kind);
    return result;
}

TEST(FleetSummary, ASoundFleetFlagsNothingAndGivesItsMedianAndSpread) {
    // Ten nodes give each of the five scores twice. The two middle ones are 1008, the median; the
    // distances from it are 0, 4 and 8, occurring two, four and four times, so their median, the
    // MAD, is 4.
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
    // The median stays 1004 despite this score of about 334.7, which is why the text says 33 %.
    // The distance of about 669 is far beyond both limits, 3.5 x 1.4826 x 4 = 20.8 and 5 % of 1004
    // = 50.2.
    fleet[2].score = 1004.0 / 3.0;  // n3 at a third of the fleet's score
    fleet[5].wrongRows = 1;         // n6 computed one row wrongly on processor 17
    fleet[5].wrongProcessors = {17};
    fleet[5].verdict = "unstable";
    fleet[5].exitStatus = 3;
    const FleetSummary s = summarizeFleet(fleet, {});
    // One node is flagged for each reason, and the wrong computation outranks the outlier in the
    // exit status. The nodes are counted apart, because only the first kind is to be quarantined.
    EXPECT_EQ(s.exitStatus, kExitPictureMismatch);
    EXPECT_EQ(s.computedWrongly, 1u);
    EXPECT_EQ(s.flaggedOtherwise, 1u);
    EXPECT_THAT(kinds(find(s, "n3")), ElementsAre(FlagKind::outlier));
    // One flag only: the verdict and exit status of n6 follow from its wrong row and must not be
    // reported again as a failure.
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
    // The rule holds k, the least share of the median and the least number of nodes. In the cases
    // ending in 1070 the median is 1005, the MAD 15 and the distance 65: with k 3.5 the limit is
    // 77.8 and the node passes, with k 2 it is 44.5, and as 65 also exceeds 5 % of 1005, about 50,
    // the node is flagged. Where the MAD is 0, the share alone decides: 30 is within 50, 60 is
    // not.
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
        // This fleet is named from 0, unlike soundFleet, so the last node bears the size less one.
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
        // A score of 3000 is about three times that of the four, so a node put into their group by
        // mistake would be flagged and change the exit status checked below.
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
    // The four sound nodes, then isa, model, workers, mode and picture alone in a group each,
    // which makes six. The repeated one has no group at all, as the next line checks.
    EXPECT_EQ(s.groups.size(), 6u) << "the four, and one of each variant but the repeated one";
    EXPECT_FALSE(find(s, "repeated").group);
    const std::string text = fleetText(s);
    EXPECT_THAT(text, HasSubstr("1 node, median 3000, MAD 0 (0.0 %), 3000 to 3000; too few "
                                "nodes to judge (at least 3)"));
    EXPECT_THAT(text, HasSubstr("not compared (repeated processors)"));
}

TEST(FleetSummary, FailedStoppedAndIncompleteTestsAreFlaggedWithTheirProcessors) {
    // The sound nodes are there so that the failing ones are judged in a normal fleet; their
    // scores of 1000 are no outliers, so each flag below comes from how the test ended.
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
    // Everything but the exit status looks sound here: verdict stable, a score, no error. The
    // status alone must be enough to flag the node.
    NodeRecord silent = node("silent", 1000.0);
    silent.exitStatus = 1;
    fleet.insert(fleet.end(), {incomplete, stopped, vendor, silent});
    const FleetSummary s = summarizeFleet(fleet, {});
    EXPECT_EQ(s.exitStatus, kExitNodeFlagged);
    EXPECT_EQ(s.flaggedOtherwise, 4u);
    // This node has exit status 1 as well, yet is flagged as incomplete and not as failed, so the
    // more telling reason takes the place of the bare status.
    EXPECT_THAT(kinds(find(s, "incomplete")), ElementsAre(FlagKind::incomplete));
    EXPECT_THAT(kinds(find(s, "stopped")), ElementsAre(FlagKind::stopped));
    EXPECT_THAT(kinds(find(s, "vendor")), ElementsAre(FlagKind::failed));
    EXPECT_THAT(kinds(find(s, "silent")), ElementsAre(FlagKind::failed));
    const std::string text = fleetText(s);
    // The first word is the node's name, the second the flag; the names were chosen after the
    // flags.
    EXPECT_THAT(text, HasSubstr("incomplete: incomplete: processors 6,7 not (fully) tested (not "
                                "at full load)"));
    EXPECT_THAT(text, HasSubstr("stopped: stopped before the end (exit status 143)"));
    EXPECT_THAT(text, HasSubstr("vendor: failed (exit status 4): this build of quarn runs only on "
                                "other processors"))
        << "a message keeps to one line";
    EXPECT_THAT(text, HasSubstr("silent: failed: exit status 1"));
    // No node computed wrongly, so the advice to take one out of service must not appear.
    EXPECT_THAT(text, Not(HasSubstr("quarantine")));
}

TEST(FleetSummary, NodesAreListedInTheOrderPeopleNumberThem) {
    // Runs of digits compare by value, so 9 comes before 10 and 007 before 8, and the first
    // difference decides, as rack2 against rack10 shows whatever follows. A name is not less than
    // itself, which sorting requires of its comparison, and a name that is the beginning of
    // another comes first.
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
    // Given in an order that is wrong both by number and as input; plain string order would put
    // n10 before n2.
    for (const char* name : {"n10", "n2", "n1"}) fleet.push_back(node(name, 1000.0));
    const FleetSummary s = summarizeFleet(fleet, {});
    EXPECT_EQ(s.nodes[0].record.node, "n1");
    EXPECT_EQ(s.nodes[1].record.node, "n2");
    EXPECT_EQ(s.nodes[2].record.node, "n10");
}

// Node names come from documents a user was handed: the chart replaces what XML forbids, so

// The chart's bytes are pinned on two small fleets: one group without a flag, and one with
// more groups than the legend names, more flagged nodes than the chart names (one at the
// right edge), a node without a score and a group label cut inside a UTF-8 character.
TEST(FleetSummary, TheChartIsDrawnTheSameAsBefore) {
    std::vector<NodeRecord> crowded;
    for (std::size_t i = 0; i < 24; ++i) {
        NodeRecord r = node(named(i + 1), 900.0 + static_cast<double>(i % 8) * 40);
        // The label's 78th byte is the second of the \xC3\xA9, where its 80 bytes are cut.
        r.processorModel = std::string(59, 'x') + "\xC3\xA9 " + std::to_string(i % 8);
        if (i % 3 != 1) r.wrongRows = 1;
        crowded.push_back(r);
    }
    crowded.push_back(node("unscored", std::nullopt));
    const struct {
        const char* fleet;
        std::vector<NodeRecord> records;
        const char* sha256;
    } cases[] = {
        {"sound", soundFleet(4),
         "9efb477ca727b6c35baca4475938521f35a7f4b71b408c2ba53f2d87bac106c1"},
        {"crowded", crowded, "e601ceecf5df8d92eee54841720bdb13c6462992a1fa9c4c8bf4f88cc9c5a3e3"},
    };
    for (const auto& c : cases) {
        const std::string svg = fleetChartSvg(summarizeFleet(c.records, {}));
        EXPECT_EQ(support::sha256Hex(svg.data(), svg.size()), c.sha256) << c.fleet << "\n" << svg;
    }
}

// that it stays a well-formed picture whatever the names hold.
TEST(FleetSummary, TheChartReplacesCharactersXmlForbidsInNodeNames) {
    std::vector<NodeRecord> fleet = soundFleet(4);
    // The length is given because the NUL would otherwise end the name after three characters. The
    // other names hold an escape character, U+FFFE as UTF-8, a three-byte sequence cut after two
    // bytes, and markup that must be escaped.
    fleet[0].node = std::string("nul\0name", 8);
    fleet[1].node = "esc\x1B \xEF\xBF\xBE";
    fleet[2].node = "cut \xE2\x82";
    fleet[3].node = "a & <b>";
    fleet[3].score = 1.0;  // flagged, so its name is drawn
    const std::string svg = fleetChartSvg(summarizeFleet(fleet, {}));
    for (const char c : svg) {
        // Where char is signed, bytes from 0x80 on are negative and would fail the comparison, so
        // they are converted first. Below 0x20, XML allows only tab, line feed and carriage
        // return.
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 0x20 || b == '\n' || b == '\t' || b == '\r') << int(b);
    }
    // The bytes of U+FFFE are all above 0x20 and pass the loop, so the sequence has to be searched
    // for as a whole.
    EXPECT_EQ(svg.find("\xEF\xBF\xBE"), std::string::npos);
    // Looks for the cut sequence directly before a quote, where it would leave an unfinished
    // character at the end of an attribute.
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

// A node named in the expected list without a document is flagged; without a list, the text
// says on its first line that such a node cannot be told.
TEST(FleetSummary, AnExpectedNodeWithoutADocumentIsFlagged) {
    FleetRules rules;
    rules.expected = std::vector<std::string>{"n1", "n2", "n3", "n4", "n9"};
    const FleetSummary s = summarizeFleet(soundFleet(4), rules);
    EXPECT_EQ(s.exitStatus, kExitNodeFlagged);
    EXPECT_EQ(s.flaggedOtherwise, 1u);
    EXPECT_THAT(kinds(find(s, "n9")), ElementsAre(FlagKind::noDocument));
    EXPECT_EQ(s.documents, 4u);
    EXPECT_EQ(s.nodeCount, 5u);
    const std::string text = fleetText(s);
    EXPECT_THAT(text, HasSubstr("n9: no document [expected]"));
    EXPECT_THAT(text, HasSubstr("4 documents of 5 nodes (5 expected), 1 group"));
    EXPECT_THAT(text, Not(HasSubstr("cannot be told")));
    // A document that cannot be read stands for its node: no second flag of it.
    NodeRecord cut;
    cut.file = "n9-4_2.json";
    cut.node = "n9";
    cut.unreadable = "not JSON";
    std::vector<NodeRecord> withCut = soundFleet(4);
    withCut.push_back(cut);
    EXPECT_THAT(kinds(find(summarizeFleet(withCut, rules), "n9")),
                ElementsAre(FlagKind::unreadable));
    EXPECT_EQ(fleetJson(s)["flagged"]["otherwise"], nlohmann::ordered_json::array({"n9"}));

    const std::string unknown = fleetText(summarizeFleet(soundFleet(4), {}));
    EXPECT_EQ(unknown.substr(0, unknown.find('\n')),
              "expected nodes not known (--expect FILE, or expected-nodes in a results folder): "
              "a node that wrote no document cannot be told");
}

// A document that cannot be read is an entry of its own: it hides no wrong row of another.
TEST(FleetSummary, AnUnreadableDocumentIsFlaggedAndTheWrongRowStillDecides) {
    std::vector<NodeRecord> fleet = soundFleet(3);
    NodeRecord cut;
    cut.file = "n7-12_6.json";
    cut.node = "n7-12_6";
    cut.unreadable = "not JSON (at byte 50)";
    fleet.push_back(cut);
    FleetSummary s = summarizeFleet(fleet, {});
    EXPECT_EQ(s.exitStatus, kExitNodeFlagged);
    EXPECT_THAT(kinds(find(s, "n7-12_6")), ElementsAre(FlagKind::unreadable));
    EXPECT_THAT(fleetText(s),
                HasSubstr("n7-12_6: cannot be read: not JSON (at byte 50) [n7-12_6.json]"));
    fleet[1].wrongRows = 2;
    fleet[1].wrongProcessors = {1};
    s = summarizeFleet(fleet, {});
    EXPECT_EQ(s.exitStatus, kExitPictureMismatch);
    EXPECT_THAT(fleetText(s), HasSubstr("n2: computed wrongly: 2 wrong rows on processor 1"));
}

// A stability test of fewer processors than the machine has leaves the rest unscreened; a
// benchmark of fewer workers is a score of its own.
TEST(FleetSummary, AStabilityTestOfPartOfAMachineIsFlaggedUnlessAllowed) {
    const struct {
        const char* mode;
        std::uint64_t tested, machine;
        bool allow, flagged;
    } cases[] = {
        {"stress", 2, 4, false, true},  {"stress", 4, 4, false, false},
        {"stress", 2, 4, true, false},  {"benchmark", 1, 4, false, false},
        {"stress", 2, 0, false, false},  // a document that does not say
    };
    for (const auto& c : cases) {
        std::vector<NodeRecord> fleet = soundFleet(3);
        fleet[0].mode = c.mode;
        if (std::string(c.mode) == "benchmark") fleet[0].verdict = "verified";
        fleet[0].testedProcessors = c.tested;
        fleet[0].machineProcessors = c.machine;
        FleetRules rules;
        rules.allowPartial = c.allow;
        const FleetSummary s = summarizeFleet(fleet, rules);
        const std::string what = std::string(c.mode) + " " + std::to_string(c.tested) + " of " +
                                 std::to_string(c.machine) + (c.allow ? " allowed" : "");
        EXPECT_EQ(!find(s, "n1").flags.empty(), c.flagged) << what;
        EXPECT_EQ(s.exitStatus, c.flagged ? kExitNodeFlagged : kExitSuccess) << what;
        if (c.flagged) {
            EXPECT_THAT(kinds(find(s, "n1")), ElementsAre(FlagKind::partial));
            EXPECT_THAT(fleetText(s), HasSubstr("n1: partial: 2 of 4 processors [n1.json]"));
        }
    }
}

// The documents of one node name are one node: its worst document counts, and its group
// takes one score of it, the median of its documents. Node names that share a machine id
// are noted and judged apart.
TEST(FleetSummary, TheDocumentsOfOneNodeAreOneNode) {
    std::vector<NodeRecord> fleet = soundFleet(3);  // 1000, 1004, 1008
    NodeRecord again = node("n1", 1000.0);
    again.file = "n1-2.json";
    NodeRecord third = node("n1", 1000.0);
    third.file = "n1-3.json";
    third.wrongRows = 1;
    third.wrongProcessors = {0};
    fleet.push_back(again);
    fleet.push_back(third);
    FleetSummary s = summarizeFleet(fleet, {});
    EXPECT_EQ(s.documents, 5u);
    EXPECT_EQ(s.nodeCount, 3u);
    EXPECT_EQ(s.computedWrongly, 1u);
    ASSERT_EQ(s.groups.size(), 1u);
    EXPECT_EQ(s.groups[0].nodes, 3u) << "three nodes, not five documents";
    EXPECT_DOUBLE_EQ(s.groups[0].median, 1004.0);
    EXPECT_THAT(fleetText(s), HasSubstr("5 documents of 3 nodes, 1 group"));
    EXPECT_EQ(fleetJson(s)["flagged"]["computedWrongly"], nlohmann::ordered_json::array({"n1"}));

    // One node tested three times does not outweigh two others.
    fleet = soundFleet(2);
    for (int i = 0; i < 3; ++i) fleet.push_back(node("n3", 3000.0));
    EXPECT_DOUBLE_EQ(summarizeFleet(fleet, {}).groups[0].median, 1004.0);

    fleet = soundFleet(3);
    fleet[0].machineId = fleet[2].machineId = "0123abcd";
    s = summarizeFleet(fleet, {});
    EXPECT_EQ(s.exitStatus, kExitSuccess);
    ASSERT_EQ(s.sharedMachineIds.size(), 1u);
    EXPECT_THAT(s.sharedMachineIds[0].nodes, ElementsAre("n1", "n3"));
    EXPECT_THAT(fleetText(s), HasSubstr("note: nodes n1, n3 share machine id 0123abcd"));
    EXPECT_EQ(s.nodeCount, 3u);
}

}  // namespace
}  // namespace quarn::cli
