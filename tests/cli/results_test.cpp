/*
 * Checks the names used in the documents and the arithmetic of the scaling curve, on values built
 * in memory, so nothing is measured. The curve is computed from the options, the phases and the
 * stopped flag of a Results, and the last test changes these one at a time to show when there is
 * no curve.
 */
#include "cli/results.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "cli/documents/json_document.h"
#include "cli/modes/stress_report.h"

namespace quarn::cli {
namespace {

using ::testing::ElementsAre;

// Every value has the name the documents and their schema give it.
TEST(DocumentNames, EveryValueHasItsOwnName) {
    // Joins the names with single spaces, so one comparison covers a whole enumeration and a
    // failure shows the names side by side.
    const auto spaced = [](std::initializer_list<const char*> names) {
        std::string text;
        for (const char* name : names) {
            if (!text.empty()) text += ' ';
            text += name;
        }
        return text;
    };
    EXPECT_EQ(spaced({phaseName(Phase::main), phaseName(Phase::single), phaseName(Phase::multi),
                      phaseName(Phase::curve)}),
              "main single multi curve");
    EXPECT_EQ(spaced({selectionName(Selection::available), selectionName(Selection::list),
                      selectionName(Selection::single), selectionName(Selection::physical)}),
              "available list single physical");
    EXPECT_EQ(spaced({untestedReasonCode(UntestedReason::noThread),
                      untestedReasonCode(UntestedReason::moved),
                      untestedReasonCode(UntestedReason::lowLoad),
                      untestedReasonCode(UntestedReason::noRun)}),
              "no-thread moved low-load no-run");
}

// For 15 the doubling stops at 8 and 15 is added; for 8 the last doubling is the selection itself
// and must not appear twice.
TEST(ScalingCurve, WorkerCountsDoubleUpToTheSelectionWhichComesLast) {
    EXPECT_THAT(scalingCurveCounts(1), ElementsAre(1u));
    EXPECT_THAT(scalingCurveCounts(2), ElementsAre(1u, 2u));
    EXPECT_THAT(scalingCurveCounts(8), ElementsAre(1u, 2u, 4u, 8u));
    EXPECT_THAT(scalingCurveCounts(15), ElementsAre(1u, 2u, 4u, 8u, 15u));
    EXPECT_TRUE(scalingCurveCounts(0).empty());
}

RunResult scored(float score) {
    RunResult run;
    run.score = score;
    return run;
}

TEST(ScalingCurve, EfficiencyIsTheMedianOverWorkersTimesTheSingleWorkersMedian) {
    Results results;
    results.options.mode = quarn::cli::Mode::scalingCurve;
    // The medians are 100, 190 and 320, the last being the mean of 300 and 340. The efficiencies
    // follow: 190 / (2 * 100) = 0.95 and 320 / (4 * 100) = 0.8.
    results.phases = {{Phase::curve, {0}, {scored(100), scored(110), scored(90)}},
                      {Phase::curve, {0, 1}, {scored(190)}},
                      {Phase::curve, {0, 1, 2, 3}, {scored(300), scored(340)}}};
    EXPECT_EQ(results.phases[2].name(), "curve-4") << "each step of the curve has its own name";
    const auto curve = results.scalingCurve();
    ASSERT_EQ(curve.size(), 3u);
    EXPECT_EQ(curve[0].workers, 1u);
    EXPECT_DOUBLE_EQ(curve[0].efficiency, 1.0);
    EXPECT_DOUBLE_EQ(curve[1].efficiency, 0.95);
    EXPECT_DOUBLE_EQ(curve[2].medianScore, 320.0);
    EXPECT_DOUBLE_EQ(curve[2].efficiency, 0.8);
    results.stopped = true;
    EXPECT_TRUE(results.scalingCurve().empty()) << "a stopped run has no curve";
    // Cleared again so that the mode alone accounts for the empty curve below.
    results.stopped = false;
    results.options.mode = quarn::cli::Mode::benchmark;
    EXPECT_TRUE(results.scalingCurve().empty());
}

}  // namespace
}  // namespace quarn::cli
