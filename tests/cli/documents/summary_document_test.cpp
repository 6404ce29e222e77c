/*
 * Checks how a result document becomes a NodeRecord, both from parsed JSON through readNodeRecord
 * and from disk through readNodeFile. Most tests start from one valid stability test, change the
 * few fields that matter and read the result, so a change to stressDocument reaches nearly all of
 * them. The cases cover where the node's name and score come from, how wrong rows and untested
 * processors are gathered from several places, and both schema versions. Input that cannot be read
 * must end in a SummaryInputError whose message names the file.
 */
#include "cli/documents/summary_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace quarn::cli {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A stability test of schema version 2 on processors 4 and 5 of a Slurm node, as the command
// writes it (the fields summarize reads, and a few it does not).
json stressDocument() {
    // Sources that could be confused hold different values, so a test can tell which one was read:
    // node n7 against host rack1-07, job 45 against array job 44, and median 1005 against run
    // scores 1000 and 1010.
    return json::parse(R"({
      "schemaVersion": 2, "mode": "stress",
      "tool": {"name": "quarn", "version": "0.2.0"},
      "library": {"version": "0.2.0", "instructionSet": "avx2"},
      "machine": {"processor": "Test CPU 9000", "vendor": "GenuineTest"},
      "identity": {"hostName": "rack1-07", "machineId": "0123abcd",
                   "jobEngine": {"kind": "slurm", "clusterName": "c", "nodeName": "n7",
                                 "jobId": "45", "arrayJobId": "44", "arrayTaskId": "1"},
                   "processorModel": {"family": 25, "model": 1, "stepping": 1, "microcode": "0xa0011d1"},
                   "processors": [{"processor": 4, "package": 0, "core": 2, "thread": 0, "numaNode": 0}]},
      "conditions": {"timestampUtc": "2026-12-25T00:00:00Z", "hostName": "rack1-07"},
      "settings": {"selection": "list", "processors": [4, 5], "durationSeconds": 2},
      "warnings": [{"code": "busy-machine", "text": "the machine is busy"}],
      "runs": [{"phase": "stress", "run": 1, "score": 1000, "wrongRowCount": 0, "wrongRows": []},
               {"phase": "stress", "run": 2, "score": 1010, "wrongRowCount": 0, "wrongRows": []}],
      "summary": [{"phase": "stress", "workers": 2, "runs": 2, "score": {"median": 1005}}],
      "perProcessor": [{"processor": 4, "thread": 0, "rowsRendered": 480, "rowsWrong": 0, "tested": true},
                       {"processor": 5, "thread": 1, "rowsRendered": 480, "rowsWrong": 0, "tested": true}],
      "wrongRowCount": 0, "unattributedWrongRows": 0, "stopped": false, "notTested": [],
      "verdict": "stable", "error": null, "exitStatus": 0})");
}

// The file name takes part in the result: refusals begin with it, and it names the node when the
// document has no better source. Tests of that last case pass their own name.
NodeRecord read(const json& document, const std::string& file = "n7.json") {
    return readNodeRecord(document, file);
}

TEST(SummaryDocument, AStableTestKeepsItsIdentityScoreGroupAndWarningCodes) {
    const NodeRecord r = read(stressDocument());
    EXPECT_EQ(r.node, "n7") << "the job engine's node name comes before the host name";
    EXPECT_EQ(r.hostName, "rack1-07");
    EXPECT_EQ(r.machineId, "0123abcd");
    // A task of a job array is named by array job and task index, 44 and 1, and not by its own job
    // id 45.
    EXPECT_EQ(r.job, "slurm job 44_1");
    EXPECT_EQ(r.mode, "stress");
    EXPECT_EQ(r.verdict, "stable");
    ASSERT_TRUE(r.score);
    EXPECT_EQ(*r.score, 1005.0) << "the summary's median, not a run's score";
    EXPECT_EQ(r.workers, 2u);
    EXPECT_EQ(r.instructionSet, "avx2");
    EXPECT_EQ(r.processorModel, "Test CPU 9000");
    EXPECT_TRUE(r.comparable);
    EXPECT_FALSE(r.computedWrongly());
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].code, "busy-machine");
    EXPECT_EQ(r.exitStatus, 0);
}

// How many processors the machine has and how many the test ran on: what tells a test of
// part of a machine.
TEST(SummaryDocument, TheMachinesProcessorsAndTheTestedOnesAreKept) {
    json document = stressDocument();
    // Zero stands for an unknown number of processors, so it must not be taken as a real count.
    EXPECT_EQ(read(document).machineProcessors, 0u) << "a document that does not say";
    document["machine"]["logicalProcessors"] = 8;
    // Processor 5 is listed twice, so the three entries count as two processors.
    document["settings"]["processors"] = {4, 5, 5};
    const NodeRecord r = read(document);
    EXPECT_EQ(r.machineProcessors, 8u);
    EXPECT_EQ(r.testedProcessors, 2u) << "each processor once";
    // A missing count is accepted as 0, but one of the wrong type is refused.
    document["machine"]["logicalProcessors"] = "eight";
    EXPECT_THROW(read(document), SummaryInputError);
}

// The order of preference is the job engine's node name, then the host name, then the name of the
// file. Each case takes away the source that won before it.
TEST(SummaryDocument, TheNodeIsNamedByTheBestSourceTheDocumentHas) {
    json kubernetes = stressDocument();
    kubernetes["identity"]["jobEngine"] = {{"kind", "kubernetes"},
                                           {"nodeName", "worker-3"},
                                           {"podName", "screen-2-abc"},
                                           {"completionIndex", "2"}};
    json noEngine = stressDocument();
    // A null job engine means the run had none, so the job text stays empty and the host name is
    // used.
    noEngine["identity"]["jobEngine"] = nullptr;
    // Schema version 1: no identity, the host name among the conditions.
    json version1 = stressDocument();
    version1["schemaVersion"] = 1;
    version1.erase("identity");
    version1["conditions"]["hostName"] = "old-host";
    json nothing = version1;
    // With neither identity nor conditions left, only the file name remains.
    nothing["conditions"] = nullptr;
    const struct {
        json document;
        std::string node, job;
    } cases[] = {
        {kubernetes, "worker-3", "kubernetes pod screen-2-abc, index 2"},
        {noEngine, "rack1-07", ""},
        {version1, "old-host", ""},
        {nothing, "fleet-9", ""},
    };
    for (const auto& c : cases) {
        // The node becomes fleet-9: the folder and the extension are dropped.
        const NodeRecord r = read(c.document, "results/fleet-9.json");
        EXPECT_EQ(r.node, c.node) << c.document.dump();
        EXPECT_EQ(r.job, c.job) << c.document.dump();
    }
}

TEST(SummaryDocument, WrongRowsAreCountedWithEveryProcessorThatRenderedOne) {
    json d = stressDocument();
    d["runs"][1]["wrongRowCount"] = 2;
    // One wrong row names processor 5 and the other names none, so the record must both list the
    // processor and say that some rows have no known origin.
    d["runs"][1]["wrongRows"] = json::parse(
        R"([{"row": 3, "thread": 1, "processor": 5}, {"row": 9, "thread": null, "processor": null}])");
    d["perProcessor"][1]["rowsWrong"] = 1;
    d["wrongRowCount"] = 2;
    d["unattributedWrongRows"] = 1;
    d["verdict"] = "unstable";
    d["exitStatus"] = 3;
    const NodeRecord r = read(d);
    EXPECT_TRUE(r.computedWrongly());
    EXPECT_EQ(r.wrongRows, 2u);
    // Processor 5 is named by the run's row and by the per-processor table, yet it is listed once.
    EXPECT_THAT(r.wrongProcessors, ElementsAre(5u));
    EXPECT_TRUE(r.wrongRowsUnattributed);

    // The per-processor table alone is enough to name the processor.
    json tableOnly = stressDocument();
    // The runs and the document's total still say 0 wrong rows, so processor 4 can come only from
    // the table.
    tableOnly["perProcessor"][0]["rowsWrong"] = 4;
    tableOnly["verdict"] = "unstable";
    const NodeRecord t = read(tableOnly);
    EXPECT_TRUE(t.computedWrongly());
    EXPECT_THAT(t.wrongProcessors, ElementsAre(4u));

    // A benchmark run's wrong picture, whose rows name no processor.
    json benchmark = stressDocument();
    benchmark["mode"] = "benchmark";
    // A benchmark has no stability verdict: the picture's verdict takes its place in the record,
    // and the expected hash becomes the workload.
    benchmark["picture"] = {{"expectedSha256", "ab12"}, {"verdict", "mismatch"}};
    benchmark["runs"][0]["wrongRowCount"] = 1;
    // The document's unattributedWrongRows is still 0 here, so the flag has to follow from the row
    // whose processor is null.
    benchmark["runs"][0]["wrongRows"] = json::parse(R"([{"row": 1, "processor": null}])");
    for (const char* key : {"perProcessor", "wrongRowCount", "verdict", "notTested"})
        benchmark.erase(key);
    const NodeRecord b = read(benchmark);
    EXPECT_TRUE(b.computedWrongly());
    EXPECT_EQ(b.verdict, "mismatch");
    EXPECT_EQ(b.workload, "ab12");
    EXPECT_TRUE(b.wrongProcessors.empty());
    EXPECT_TRUE(b.wrongRowsUnattributed);
}

TEST(SummaryDocument, UntestedProcessorsComeFromTheListAndTheTableWithTheirReason) {
    json d = stressDocument();
    d["verdict"] = "incomplete";
    d["exitStatus"] = 1;
    d["perProcessor"][0]["tested"] = false;
    // An entry may be an object with a reason or a bare processor number. Together with processor
    // 4, marked untested in the table, they give 4, 7 and 9 in ascending order.
    d["notTested"] =
        json::parse(R"([{"processor": 9, "reason": "taken away during the test"}, 7])");
    const NodeRecord r = read(d);
    EXPECT_THAT(r.notTested, ElementsAre(4u, 7u, 9u));
    // Only processor 9 carries a reason, and that one is kept for the record.
    EXPECT_EQ(r.notTestedReason, "taken away during the test");
    EXPECT_FALSE(r.computedWrongly());

    // A processor not loaded fully: in the list of those not fully tested, with its reason.
    json low = stressDocument();
    low["verdict"] = "incomplete";
    // The table still marks processor 5 as tested, so this list alone must be enough to put it
    // among the untested.
    low["notFullyTested"] = json::parse(R"([{"processor": 5, "reason": "low-load"}])");
    const NodeRecord l = read(low);
    EXPECT_THAT(l.notTested, ElementsAre(5u));
    EXPECT_EQ(l.notTestedReason, "low-load");
    // Unlike notTested, this list takes objects only, so a bare number is refused.
    low["notFullyTested"] = json::parse(R"([5])");
    EXPECT_THROW(read(low), SummaryInputError);
}

TEST(SummaryDocument, AScoreThatCannotBeComparedIsMarkedSo) {
    json warned = stressDocument();
    // The processors listed in the settings are still 4 and 5, so the warning's code alone makes
    // the score not comparable.
    warned["warnings"].push_back({{"code", "repeated-processors"}, {"text", "repeats 4"}});
    // Schema version 1 has no code for it: the repeated processor itself tells.
    json repeated = stressDocument();
    repeated["schemaVersion"] = 1;
    // Version 1 warnings are plain strings. They are kept as warnings with an empty code, so no
    // code can reveal the repetition.
    repeated["warnings"] = json::array({"a warning of schema version 1"});
    // Processor 4 twice is what marks this score as not comparable.
    repeated["settings"]["processors"] = {4, 4};
    EXPECT_FALSE(read(warned).comparable);
    const NodeRecord r = read(repeated);
    EXPECT_FALSE(r.comparable);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].code, "") << "a text warning has no code";
}

TEST(SummaryDocument, AScalingRunIsScoredByItsPhaseWithTheMostWorkers) {
    json d = stressDocument();
    d["mode"] = "benchmark";
    d.erase("verdict");
    // The phase with 8 workers wins with 2000. It is neither first nor last in the list, so
    // picking by position would fail. The last phase has a null score, which must be accepted.
    d["summary"] = json::parse(R"([{"phase": "single", "workers": 1, "score": {"median": 300}},
        {"phase": "multi", "workers": 8, "score": {"median": 2000}},
        {"phase": "curve-3", "workers": 4, "score": null}])");
    const NodeRecord r = read(d);
    ASSERT_TRUE(r.score);
    EXPECT_EQ(*r.score, 2000.0);
    EXPECT_EQ(r.workers, 8u);

    json none = d;
    // Both remaining scores are cleared, so no phase has one left and the record's score must be
    // empty rather than 0.
    none["summary"][1]["score"] = nullptr;
    none["summary"][0]["score"] = nullptr;
    EXPECT_FALSE(read(none).score) << "a phase without runs has no score";
}

TEST(SummaryDocument, AFailureDocumentIsReadWithItsErrorAndStatus) {
    // This document has no identity, settings, summary or verdict, and its conditions are null.
    // Reading must tolerate all of that, so that a node that failed early still appears with its
    // error.
    const json failure = json::parse(R"({"schemaVersion": 2, "mode": "stress",
        "machine": {"processor": "Test CPU"}, "conditions": null, "runs": [],
        "error": "this build of quarn runs only on GenuineTest processors", "exitStatus": 4})");
    const NodeRecord r = read(failure, "x/n3.json");
    EXPECT_EQ(r.node, "n3");
    // A stability test may lack a verdict here because it reports an error. Without an error the
    // same gap is refused, as the noVerdict case of the next test shows.
    EXPECT_EQ(r.verdict, "");
    EXPECT_FALSE(r.score);
    EXPECT_THAT(r.error, HasSubstr("only on GenuineTest"));
    EXPECT_EQ(r.exitStatus, 4);
}

// Every refusal names the file and the field that is wrong.
TEST(SummaryDocument, BadDocumentsAreRefusedNamingTheFileAndTheField) {
    // Sets one field by its JSON pointer and leaves the rest valid, so the refusal can come only
    // from that field. Parents that do not exist are created: "/notFullyTested/0" makes a new
    // array with one element, and "/notTested/0" adds to the empty one.
    const auto with = [](const char* pointer, json value) {
        json d = stressDocument();
        d[json::json_pointer(pointer)] = std::move(value);
        return d;
    };
    // A pointer can set a field but not remove it, so the documents with a missing field are made
    // by hand.
    json noVersion = stressDocument();
    noVersion.erase("schemaVersion");
    json noVerdict = stressDocument();
    noVerdict.erase("verdict");
    const struct {
        json document;
        std::string message;
    } cases[] = {
        {json::array(), "n7.json: not a quarn result document"},
        {noVersion, "n7.json: schemaVersion: missing"},
        {with("/schemaVersion", 3), "schemaVersion: 3 is not a version this quarn reads"},
        {with("/schemaVersion", "2"), "schemaVersion: \"2\" is not a version"},
        {with("/mode", "list-cpus"), "mode: \"list-cpus\" is neither"},
        {with("/mode", 7), "mode: expected a string, found a number"},
        {with("/runs", json::object()), "runs: expected an array, found an object"},
        {with("/runs/1", "run"), "runs[1]: expected an object, found a string"},
        {with("/runs/1/wrongRowCount", -2),
         "runs[1].wrongRowCount: expected a whole number, 0 or "
         "more, found a negative number"},
        {with("/runs/0/wrongRows", json::parse(R"([{"processor": 1.5}])")),
         "runs[0].wrongRows[0].processor: expected a whole number, 0 or more, found a "
         "non-integer number"},
        {with("/summary/0/score/median", "fast"), "summary[0].score.median: expected a number"},
        {with("/summary/0/score", 5), "summary[0].score: expected an object, found a number"},
        {with("/warnings/0", 12), "warnings[0]: expected an object or a string"},
        {with("/warnings/0", json::object({{"code", "busy-machine"}})),
         "warnings[0].text: missing"},
        {with("/identity/jobEngine/nodeName", 3), "identity.jobEngine.nodeName: expected a string"},
        {with("/perProcessor/1/tested", "yes"), "perProcessor[1].tested: expected a boolean"},
        {with("/perProcessor/0", json::object()), "perProcessor[0].processor: missing"},
        {with("/notTested/0", "7"), "notTested[0]: expected a whole number"},
        {with("/notTested/0", json::object({{"reason", "moved"}})),
         "notTested[0].processor: missing"},
        {with("/notFullyTested/0", json::object({{"reason", "low-load"}})),
         "notFullyTested[0].processor: missing"},
        {with("/settings/processors/1", -5), "settings.processors[1]: expected a whole number"},
        {with("/verdict", "fine"), "verdict: \"fine\" is not a verdict"},
        {noVerdict, "verdict: missing in a stability test that reports no error"},
        {with("/exitStatus", 1e12), "exitStatus: expected a whole number"},
    };
    // Only SummaryInputError is caught, so an exception of the JSON library that escapes the
    // reader fails the test.
    for (const auto& c : cases) {
        try {
            read(c.document);
            ADD_FAILURE() << "accepted: " << c.document.dump();
        } catch (const SummaryInputError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
            // Most messages in the table leave out the file name, so it is checked here for every
            // case.
            EXPECT_THAT(e.what(), ::testing::StartsWith("n7.json: "));
        }
    }
}

TEST(SummaryDocument, AFileThatIsMissingOrNotJsonIsRefusedByName) {
    // The random suffix keeps test runs at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("quarn_summary_document_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir);
    // The text stops after 100 bytes, so the parser meets the end of input at byte 101, the
    // position the message must give. The temporary stream closes at the end of the statement, so
    // the file is complete before it is read.
    std::ofstream(dir / "cut.json") << stressDocument().dump().substr(0, 100);
    std::ofstream(dir / "good.json") << stressDocument().dump();
    const struct {
        std::string file, message;
    } cases[] = {
        {"cut.json", "cut.json: not JSON (at byte 101)"},
        {"missing.json", "missing.json: cannot read: No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            readNodeFile(dir / c.file);
            ADD_FAILURE() << "accepted " << c.file;
        } catch (const SummaryInputError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
    // The same document uncut is read, which shows that the refusals above come from the files'
    // state and not from the folder or the document.
    EXPECT_EQ(readNodeFile(dir / "good.json").node, "n7");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarn::cli
