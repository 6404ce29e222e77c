/*
 * Checks how the stability test turns its measurements into a verdict, a summary and a JSON
 * document, without rendering a picture. The tests start a `StressResults` for a list of
 * processors and feed it hand-made runs, placements and clock samples, then read the same facts
 * back from the tallies, the text and the document. Rows carry the slot of the worker that
 * rendered them, and a slot is an index into the list of processors, so with {7, 3} slot 1 means
 * processor 3. Reading durations such as 5m is tested apart.
 */
#include "cli/modes/stress_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/options.h"

namespace quarn::cli {
namespace {

using ::testing::HasSubstr;

// A number without a unit is in seconds. "1e3" is a case of its own because the standard number
// parsers would read it as 1000. Two empty optionals compare equal, so a refusal is checked the
// same way as a value.
TEST(StressDuration, ReadsSecondsMinutesAndHoursAndRefusesTheRest) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"30s", 30.0},
        {"5m", 300.0},
        {"1h", 3600.0},
        {"90", 90.0},
        {"0.5m", 30.0},
        {"0s", std::nullopt},
        {"", std::nullopt},
        {"s", std::nullopt},
        {"-3s", std::nullopt},
        {"3d", std::nullopt},
        {"1e3", std::nullopt},
        {"3 s", std::nullopt},
        {"1.2.3s", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDuration(c.text), c.seconds) << c.text;
    // --min-duration reads the same way and takes 0 as well.
    EXPECT_EQ(parseDuration("0s", true), 0.0);
    EXPECT_EQ(parseDuration("2m", true), 120.0);
    // Zero is allowed here, so it is the sign that gets this refused: -0.0 equals 0.0, and a check
    // of the value alone would let it through.
    EXPECT_EQ(parseDuration("-0", true), std::nullopt);
}

// Two runs on processors 7 and 3 (slots 0 and 1) of a four-row picture.
TEST(StressReport, CountsRowsAndWrongRowsOnTheProcessorOfTheSlotThatRenderedThem) {
    StressResults results = startStress(10.0, false, {7, 3});
    PictureCheck good;
    good.sizeMatches = true;
    // Slot 0 renders rows 0 and 3 here and rows 0 and 1 in run 2, four in all; slot 1 has rows 1
    // and 2, then row 2, three in all. The eighth row is the one without an owner.
    addStressRun(results, 1, 100.0f, 2.0, good, {0, 1, 1, 0});
    PictureCheck bad = good;
    bad.mismatchedRows = {2, 3};
    // Row 3 has no owner noted: counted as wrong but not put on any processor.
    const StressRun& run = addStressRun(results, 2, 90.0f, 2.5, bad, {0, 0, 1, -1});

    ASSERT_EQ(run.wrongRows.size(), 2u);
    EXPECT_EQ(run.wrongRows[0].row, 2u);
    EXPECT_EQ(run.wrongRows[0].worker, 1);
    EXPECT_EQ(run.wrongRows[0].processor, 3u);
    EXPECT_EQ(run.wrongRows[1].worker, -1);
    EXPECT_FALSE(run.wrongRows[1].processor);
    EXPECT_EQ(wrongRowText(run.wrongRows[0]), "WRONG ROW: run 2, row 2, worker 1, processor 3");

    EXPECT_EQ(results.tally[0].processor, 7u);
    EXPECT_EQ(results.tally[0].rowsRendered, 4u);
    EXPECT_EQ(results.tally[0].rowsWrong, 0u);
    EXPECT_EQ(results.tally[1].processor, 3u);
    EXPECT_EQ(results.tally[1].rowsRendered, 3u);
    EXPECT_EQ(results.tally[1].rowsWrong, 1u);
    // The row without an owner is counted here instead of in a tally, so that the total is still 1
    // + 1 = 2.
    EXPECT_EQ(results.unattributedWrongRows, 1u);
    EXPECT_EQ(results.wrongRowCount(), 2u);
    EXPECT_FALSE(results.stable());

    const std::string text = stressSummaryText(results);
    // The median of two scores is their mean, (100 + 90) / 2 = 95. First and last go by the order
    // in which the runs were added.
    EXPECT_THAT(text, HasSubstr("first 100, best 100, median 95, last 90 points"));
    EXPECT_THAT(text, HasSubstr("verdict: UNSTABLE - 2 wrong rows on processor 3\n"));
    const nlohmann::ordered_json doc = stressJson(results, MachineInfo{});
    EXPECT_EQ(doc["verdict"], "unstable");
    EXPECT_EQ(doc["runs"][1]["wrongRows"][1]["thread"], nullptr);
    EXPECT_EQ(doc["runs"][1]["wrongRowCount"], 2);
    EXPECT_EQ(doc["wrongRowCount"], 2);
    EXPECT_EQ(doc["perProcessor"][1]["rowsWrong"], 1);
    EXPECT_EQ(doc["summary"][0]["score"]["median"], 95.0);
}

// Clocks and temperatures sampled as runs end: the range per processor and the hottest
// reading; what no sample had is "not available".
TEST(StressReport, SampledClocksAndTemperaturesGoIntoTheTable) {
    StressResults results = startStress(10.0, false, {7, 3});
    EXPECT_THAT(stressSummaryText(results), HasSubstr("not available"));
    RunConditions first;
    first.temperatureCelsius = 61.0;
    first.processors = {{7, 3400.0, std::nullopt, std::nullopt, std::nullopt},
                        {3, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    RunConditions second;
    second.temperatureCelsius = 58.5;
    // Processor 3 is missing from this sample and has no clock in the first one. Both ways of
    // having no reading leave its range empty.
    second.processors = {{7, 2900.0, std::nullopt, std::nullopt, std::nullopt}};
    addConditionsSample(results, first);
    // The order of the samples matters: "last" is the one added last, 58.5, although the hottest
    // was 61.0.
    addConditionsSample(results, second);
    EXPECT_EQ(results.tally[0].minMHz, 2900.0);
    EXPECT_EQ(results.tally[0].maxMHz, 3400.0);
    EXPECT_FALSE(results.tally[1].maxMHz.has_value());
    const std::string text = stressSummaryText(results);
    EXPECT_THAT(text, HasSubstr("2900-3400"));
    EXPECT_THAT(text, HasSubstr("max 61.0 C, last 58.5 C"));
    const nlohmann::ordered_json doc = stressJson(results, MachineInfo{});
    EXPECT_EQ(doc["perProcessor"][1]["maxMHz"], nullptr);
    EXPECT_EQ(doc["temperatureCelsius"]["samples"], 2);
    EXPECT_EQ(doc["temperatureCelsius"]["max"], 61.0);
    EXPECT_EQ(stressProgressText(75.0, 300.0), "1:15 of 5:00 elapsed, 3:45 left");
    // Once the time is over, the elapsed part runs on to 5:20 but the time left stops at 0:00
    // instead of going to -20 s.
    EXPECT_EQ(stressProgressText(320.0, 300.0), "5:20 of 5:00 elapsed, 0:00 left");
}

TEST(StressReport, VerdictWithoutWrongRowsOrWithoutRuns) {
    StressResults results = startStress(1.0, false, {0});
    EXPECT_THAT(stressSummaryText(results), HasSubstr("verdict: NOT TESTED"));
    PictureCheck good;
    good.sizeMatches = true;
    addStressRun(results, 1, 50.0f, 1.5, good, {0, 0});
    // The flag only adds the note about the time. The run was finished, so its rows count and the
    // verdict is still STABLE.
    results.timeUpDuringRun = true;
    const std::string text = stressSummaryText(results);
    EXPECT_THAT(text, HasSubstr("verdict: STABLE - every row of 1 run was correct"));
    EXPECT_THAT(text, HasSubstr("the 1 s were over during run 1, which was finished"));
}

// Workers the system would not start leave their processors untested: the verdict says so
// (and never STABLE), also when every row the others rendered was right.
TEST(StressReport, ProcessorsWhoseWorkerCouldNotStartAreNotTested) {
    StressResults results = startStress(1.0, false, {4, 6, 7, 9});
    PictureCheck good;
    good.sizeMatches = true;
    // The list holds slots, not processors: 1 and 2 are processors 6 and 7. The owners of the run
    // below agree, as only slots 0 and 3 rendered.
    markNotStarted(results, {1, 2});
    // A score of -1 means that the run has none: its line then says "no score", and the summary
    // leaves out the line of scores.
    addStressRun(results, 1, -1.0f, 1.5, good, {0, 3});
    EXPECT_EQ(results.notTested(), (std::vector<std::uint64_t>{6, 7}));
    const std::string text = stressSummaryText(results);
    EXPECT_THAT(text, HasSubstr("verdict: NOT FULLY TESTED - processors 6,7 rendered no row"));
    // "STABLE" is also a part of "UNSTABLE", so this rules out both verdicts.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("STABLE")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("scores of")))
        << "a run with missing workers has no score";
    EXPECT_EQ(stressRunText(results.runs[0], 2), "run 1: no score, all 2 rows verified (1.5 s)\n");
    const nlohmann::ordered_json doc = stressJson(results, MachineInfo{});
    EXPECT_EQ(doc["verdict"], "incomplete");
    EXPECT_EQ(doc["notTested"], nlohmann::ordered_json::array({6, 7}));
    EXPECT_EQ(stressVerdict(StressResults{}), "incomplete") << "no run finished";
}

// The verdict is "stable" only for a test that loaded every processor, on that processor,
// for the whole test; wrong rows outrank the rest, a signal comes next.
TEST(StressReport, OnlyAFullTestAtFullLoadIsStable) {
    WorkerLine moved;
    // Thread 1 is slot 1, which is processor 5 of the list {2, 5} used below.
    moved.thread = 1;
    moved.started = true;
    moved.placedAsAsked = true;
    moved.rowsOffProcessor = 40;
    WorkerLine unpinned = moved;
    unpinned.rowsOffProcessor = 0;
    // No row was rendered elsewhere, yet a worker that was not placed as asked is enough for the
    // reason "moved".
    unpinned.placedAsAsked = false;
    WorkerLine neverStarted = moved;
    // The copy still carries the 40 rows off its processor. They must be ignored, because a worker
    // without a thread ran nowhere.
    neverStarted.started = false;
    // The cases fix which finding wins. "stopped with a wrong row" has a wrong row, a signal, a
    // moved worker and low load at once, and the verdict is "unstable". Each processor is named
    // with one reason only: there processor 5 is both moved and under low load, and "moved" is the
    // one given.
    const struct {
        const char* name;
        std::vector<WorkerLine> placements;
        // Without a figure the load is not judged, and the test can still be stable.
        std::optional<double> cpuUse;
        bool interrupted;
        bool wrongRow;
        bool anyRun;
        const char* verdict;
        std::vector<std::pair<std::uint64_t, std::string>> untested;
        const char* text;
        // Low load does not clear this flag; a moved worker or a test without a run does.
        bool secondTested;  // perProcessor[1].tested: its worker ran there, only there
    } cases[] = {
        {"full", {}, 0.97, false, false, true, "stable", {}, "verdict: STABLE", true},
        {"just at full load", {}, 0.9, false, false, true, "stable", {}, "verdict: STABLE", true},
        {"just under full load",
         {},
         0.89,
         false,
         false,
         true,
         "incomplete",
         {{2, "low-load"}, {5, "low-load"}},
         "verdict: NOT FULLY TESTED - processors 2,5 were not kept busy for the whole test",
         true},
        {"moved",
         {moved},
         0.97,
         false,
         false,
         true,
         "incomplete",
         {{5, "moved"}},
         "verdict: NOT FULLY TESTED - processor 5 ran part of the test elsewhere",
         false},
        {"not pinned",
         {unpinned},
         0.97,
         false,
         false,
         true,
         "incomplete",
         {{5, "moved"}},
         "verdict: NOT FULLY TESTED - processor 5",
         false},
        {"no thread, so nowhere",
         {neverStarted},
         0.97,
         false,
         false,
         true,
         "stable",
         {},
         "verdict: STABLE",
         true},
        {"low load",
         {},
         0.21,
         false,
         false,
         true,
         "incomplete",
         {{2, "low-load"}, {5, "low-load"}},
         "processors 2,5 were not kept busy for the whole test; every row rendered was correct",
         true},
        {"use unknown",
         {},
         std::nullopt,
         false,
         false,
         true,
         "stable",
         {},
         "verdict: STABLE",
         true},
        {"stopped", {}, 0.97, true, false, true, "stopped", {}, "verdict: STOPPED", true},
        {"stopped with a wrong row",
         {moved},
         0.21,
         true,
         true,
         true,
         "unstable",
         {{2, "low-load"}, {5, "moved"}},
         "verdict: UNSTABLE",
         false},
        {"stopped before a run",
         {},
         std::nullopt,
         true,
         false,
         false,
         "stopped",
         {{2, "no-run"}, {5, "no-run"}},
         "verdict: STOPPED",
         false},
        {"no run",
         {},
         std::nullopt,
         false,
         false,
         false,
         "incomplete",
         {{2, "no-run"}, {5, "no-run"}},
         "verdict: NOT TESTED",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StressResults results = startStress(1.0, false, {2, 5});
        PictureCheck check;
        check.sizeMatches = true;
        if (c.wrongRow) check.mismatchedRows = {1};
        // Each slot renders one row, so both have the same part of the processor time and each
        // share equals `cpuUse`: at 0.9 both pass, at 0.89 both are low. Without a run, both
        // processors are named with "no-run".
        if (c.anyRun) addStressRun(results, 1, 50.0f, 1.0, check, {0, 1});
        addPlacements(results, c.placements);
        results.cpuUseFraction = c.cpuUse;
        results.interrupted = c.interrupted;
        EXPECT_EQ(stressVerdict(results), c.verdict);
        const nlohmann::ordered_json doc = stressJson(results, MachineInfo{});
        EXPECT_EQ(doc["verdict"], c.verdict);
        // Made an array from the start, because a default value is null and would not equal the
        // document's empty list.
        nlohmann::ordered_json untested = nlohmann::ordered_json::array();
        for (const auto& [processor, reason] : c.untested)
            untested.push_back({{"processor", processor}, {"reason", reason}});
        EXPECT_EQ(doc["notFullyTested"], untested);
        EXPECT_EQ(doc["perProcessor"][1]["tested"], c.secondTested);
        EXPECT_THAT(stressSummaryText(results), HasSubstr(c.text));
    }
}

// Each processor is judged on its own: its share of the process's processor time (shared out
// by rows) and its rows against the median processor's. A stopped process lowers every
// share; a worker that shared its processor with other work is named alone.
TEST(StressReport, AProcessorNotKeptBusyIsNamedAndTheTestIsIncomplete) {
    // A processor passes with at least 0.9 in both measures. In the third case slot 2 gets 4398 *
    // 4 / 20898 * 0.879, about 0.74 of its time, while the others stay near 0.92. In the fourth
    // its share is about 0.907 and passes, but the median is 5495 rows and 4900 is only 0.89 of
    // it. In the last, 4960 rows are 0.903 of the median and the slot passes.
    const struct {
        const char* name;
        std::vector<std::uint64_t> rows;  // per slot, over the test
        double cpuUse;
        std::vector<std::uint64_t> lowLoad;
    } cases[] = {
        {"every processor busy", {5500, 5460, 5530, 5490}, 0.97, {}},
        {"stopped for a tenth of the test", {5500, 5460, 5530, 5490}, 0.85, {0, 1, 2, 3}},
        {"one processor shared with other work", {5500, 5510, 4398, 5490}, 0.879, {2}},
        {"rows clearly under the median alone", {5500, 5510, 4900, 5490}, 0.99, {2}},
        {"rows just within", {5500, 5510, 4960, 5490}, 0.99, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StressResults results = startStress(20.0, false, {0, 1, 2, 3});
        std::vector<std::int32_t> owners;
        // One run carries the rows of the whole test. Each slot's rows lie in one block, since
        // only their number matters here and not their place in the picture.
        for (std::size_t slot = 0; slot < c.rows.size(); ++slot)
            owners.insert(owners.end(), c.rows[slot], static_cast<std::int32_t>(slot));
        PictureCheck good;
        good.sizeMatches = true;
        addStressRun(results, 1, 50.0f, 20.0, good, owners);
        // The tallies know only rows. This figure is for the whole process, so both are needed to
        // work out the share of a single processor.
        results.cpuUseFraction = c.cpuUse;
        EXPECT_EQ(results.lowLoadProcessors(), c.lowLoad);
        const nlohmann::ordered_json doc = stressJson(results, MachineInfo{});
        EXPECT_EQ(doc["verdict"], c.lowLoad.empty() ? "stable" : "incomplete");
        nlohmann::ordered_json untested = nlohmann::ordered_json::array();
        for (const std::uint64_t processor : c.lowLoad)
            untested.push_back({{"processor", processor}, {"reason", "low-load"}});
        EXPECT_EQ(doc["notFullyTested"], untested);
        const std::string warning = lowLoadText(results);
        for (const std::uint64_t processor : c.lowLoad)
            EXPECT_THAT(warning,
                        HasSubstr("processor " + std::to_string(processor) + ": its worker"));
        // The warning must be empty exactly when no processor is low; the loop above checks
        // nothing in that case.
        EXPECT_EQ(warning.empty(), c.lowLoad.empty()) << warning;
    }
}

}  // namespace
}  // namespace quarn::cli
