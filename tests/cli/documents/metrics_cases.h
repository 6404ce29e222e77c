#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/documents/fleet_summary.h"
#include "cli/documents/summary_document.h"

// The documents the metrics tests render: real ones the command wrote (under
// tests/cli/documents/metrics/) and copies changed where a run seldom goes (a wrong picture, a
// stopped test, hostile names). Shared by metrics_text_test and the promtool check.
namespace quarn::cli::testing {

struct MetricsCase {
    std::string name;  // also the file name of its text in the promtool check
    nlohmann::ordered_json document;
};

inline nlohmann::ordered_json readFixture(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return nlohmann::ordered_json::parse(text.str());
}

// Every character a label value must escape or carry: a backslash, a double quote, a line
// break, other control characters, a byte that is not UTF-8 and a character that is.
inline const std::string kHostileText = "n\\7 \"a\"\nb\r\t\x01\x7f \xff caf\xc3\xa9";

// The documents, from the fixtures in `folder`.
inline std::vector<MetricsCase> metricsCases(const std::filesystem::path& folder) {
    const auto fixture = [&](const char* name) { return readFixture(folder / name); };
    std::vector<MetricsCase> cases = {
        {"benchmark", fixture("bench.json")},          {"stress-stable", fixture("stress.json")},
        {"stress-unstable", fixture("unstable.json")}, {"scaling-curve", fixture("curve.json")},
        {"list-cpus", fixture("list.json")},           {"stress-failed", fixture("failed.json")},
    };

    // A benchmark whose second picture came out wrong: its rows name no processor.
    nlohmann::ordered_json wrongPicture = fixture("bench.json");
    nlohmann::ordered_json run = wrongPicture["runs"][0];
    run["run"] = 2;
    run["verified"] = false;
    run["wrongRowCount"] = 2;
    run["wrongRows"] = {{{"row", 5}, {"thread", nullptr}, {"processor", nullptr}},
                        {{"row", 9}, {"thread", nullptr}, {"processor", nullptr}}};
    wrongPicture["runs"].push_back(run);
    wrongPicture["picture"]["verdict"] = "mismatch";
    cases.push_back({"benchmark-wrong-picture", wrongPicture});

    // --scaling on one processor: both phases have one worker, and the first one's score is
    // the score (as `quarn summarize` takes it).
    nlohmann::ordered_json scalingOne = fixture("bench.json");
    scalingOne["summary"] = nlohmann::ordered_json::array();
    for (const auto& [phase, median] : {std::pair{"single", 1000.5}, std::pair{"multi", 1001.5}}) {
        scalingOne["summary"].push_back(
            {{"phase", phase}, {"workers", 1}, {"runs", 1}, {"score", {{"median", median}}}});
    }
    cases.push_back({"benchmark-scaling-one-processor", scalingOne});

    // A stability test stopped after its first run: no summary, one processor not tested.
    nlohmann::ordered_json stopped = fixture("stress.json");
    stopped["summary"] = nlohmann::ordered_json::array();
    stopped["stopped"] = true;
    stopped["verdict"] = "stopped";
    stopped["notFullyTested"] = {{{"processor", 1}, {"reason", "low-load"}},
                                 {{"processor", 0}, {"reason", "low-load"}},
                                 {{"processor", 1}, {"reason", "moved"}}};
    cases.push_back({"stress-stopped", stopped});

    // A stability test that left a processor at low load.
    nlohmann::ordered_json incomplete = fixture("stress.json");
    incomplete["verdict"] = "incomplete";
    incomplete["notFullyTested"] = {{{"processor", 1}, {"reason", "low-load"}}};
    cases.push_back({"stress-incomplete", incomplete});

    // Under a job engine the node is the engine's node name, whatever the host is called.
    nlohmann::ordered_json engine = fixture("stress.json");
    engine["identity"]["jobEngine"] = {{"kind", "kubernetes"},
                                       {"nodeName", "k8s-node-3"},
                                       {"podName", "screen-3-x7"},
                                       {"completionIndex", "3"}};
    cases.push_back({"stress-kubernetes", engine});

    // Hostile names everywhere a label value comes from.
    nlohmann::ordered_json hostile = fixture("unstable.json");
    hostile["identity"]["hostName"] = kHostileText;
    hostile["machine"]["processor"] = kHostileText;
    hostile["tool"]["version"] = kHostileText;
    hostile["library"]["instructionSet"] = kHostileText;
    cases.push_back({"stress-hostile", hostile});

    // `quarn summarize --json` of a fleet, as the command builds it: n1 ran a benchmark and a
    // stability test, n2 computed wrongly, n3 failed before it ran, the hostile node, and n9
    // wrote nothing.
    const auto named = [](nlohmann::ordered_json document, const std::string& node) {
        document["identity"]["hostName"] = node;
        return document;
    };
    const std::vector<std::pair<std::string, nlohmann::ordered_json>> fleet = {
        {"n1-bench.json", named(fixture("bench.json"), "n1")},
        {"n1-stress.json", named(fixture("stress.json"), "n1")},
        {"n2.json", named(fixture("unstable.json"), "n2")},
        {"n3.json", named(fixture("failed.json"), "n3")},
        {"hostile.json", hostile},
    };
    std::vector<NodeRecord> records;
    for (const auto& [file, document] : fleet) {
        const std::string text =
            document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        records.push_back(readNodeRecord(nlohmann::json::parse(text), file));
    }
    FleetRules rules;
    rules.expected = std::vector<std::string>{"n1", "n2", "n3", "n9"};
    cases.push_back({"fleet", fleetJson(summarizeFleet(records, rules))});
    return cases;
}

}  // namespace quarn::cli::testing
