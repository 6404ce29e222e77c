/*
 * Feeds hand-made stress runs to the report code and checks the numbers and texts that come out.
 * startStress opens a result set for a list of processors, addStressRun adds one run with its
 * score, wall time, picture check and row owners, and the summary text and the JSON are both made
 * from that same set. Nothing is rendered: the owners and the mismatched rows are written out
 * here, so the expected counts can be worked out by hand.
 */
#include "cli/stress_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/options.h"

namespace quarn::cli {
namespace {

using ::testing::HasSubstr;

// A bare number is taken as seconds and a fraction may stand before the unit, so "0.5m" is 0.5 *
// 60 = 30. Zero, a sign, an exponent, an inner space and a second point each give nullopt.
TEST(StressDuration, ReadsSecondsMinutesAndHoursAndRefusesTheRest) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"30s", 30.0}, {"5m", 300.0}, {"1h", 3600.0}, {"90", 90.0}, {"0.5m", 30.0},
        {"0s", std::nullopt}, {"", std::nullopt}, {"s", std::nullopt}, {"-3s", std::nullopt},
        {"3d", std::nullopt}, {"1e3", std::nullopt}, {"3 s", std::nullopt}, {"1.2.3s", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDuration(c.text), c.seconds) << c.text;
}

// Two runs on processors 7 and 3 (slots 0 and 1) of a four-row picture.
TEST(StressReport, CountsRowsAndWrongRowsOnTheProcessorOfTheSlotThatRenderedThem) {
    StressResults results = startStress(10.0, false, {7, 3});
    PictureCheck good;
    good.sizeMatches = true;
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
    // Slot 0 owns two rows in each run, 2 + 2 = 4. Slot 1 has two rows in the first and one in the
    // second, so the tallies add up to 7 of the 8 rows.
    EXPECT_EQ(results.tally[0].rowsRendered, 4u);
    EXPECT_EQ(results.tally[0].rowsWrong, 0u);
    EXPECT_EQ(results.tally[1].processor, 3u);
    EXPECT_EQ(results.tally[1].rowsRendered, 3u);
    EXPECT_EQ(results.tally[1].rowsWrong, 1u);
    EXPECT_EQ(results.unattributedWrongRows, 1u);
    EXPECT_EQ(results.wrongRowCount(), 2u);
    EXPECT_FALSE(results.stable());

    const std::string text = stressSummaryText(results);
    // With an even number of scores the median is the mean of the middle two: (100 + 90) / 2 = 95.
    EXPECT_THAT(text, HasSubstr("first 100.0, best 100.0, median 95.0, last 90.0"));
    // Both wrong rows are counted, but only the one with an owner can name a processor.
    EXPECT_THAT(text, HasSubstr("verdict: UNSTABLE - 2 wrong rows on processor 3\n"));
    const nlohmann::ordered_json doc = stressJson(results, MachineInfo{});
    EXPECT_EQ(doc["verdict"], "unstable");
    // The unknown worker, -1 in the results, becomes a JSON null.
    EXPECT_EQ(doc["runs"][1]["wrongRows"][1]["worker"], nullptr);
    EXPECT_EQ(doc["perProcessor"][1]["rowsWrong"], 1);
    EXPECT_EQ(doc["scores"]["median"], 95.0);
}

TEST(StressReport, VerdictWithoutWrongRowsOrWithoutRuns) {
    StressResults results = startStress(1.0, false, {0});
    EXPECT_THAT(stressSummaryText(results), HasSubstr("verdict: NOT TESTED"));
    PictureCheck good;
    good.sizeMatches = true;
    addStressRun(results, 1, 50.0f, 1.5, good, {0, 0});
    results.timeUpDuringRun = true;
    const std::string text = stressSummaryText(results);
    EXPECT_THAT(text, HasSubstr("verdict: STABLE - every row of 1 run was correct"));
    EXPECT_THAT(text, HasSubstr("the 1 s were over during run 1, which was finished"));
}

}  // namespace
}  // namespace quarn::cli
