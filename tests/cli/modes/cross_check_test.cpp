// The pure parts of the stability test over scene variants: the variants of a seed, the
// plans of the second and the settling renders, the vote on a disputed row, and what the
// report makes of a checked run.
#include "cli/modes/cross_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/modes/stress_report.h"
#include "cli/results.h"

namespace quarn::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The seeds include 0 and the value with all bits set, since a simple mix such as a multiplication
// gives 0 for seed 0. Run numbers start at 1.
TEST(CrossCheck, AVariantIsFixedBySeedAndRunNeverZeroAndTheyDiffer) {
    EXPECT_EQ(variantOf(42, 1), variantOf(42, 1)) << "the same seed replays the same variants";
    std::set<std::uint64_t> seen;
    for (const std::uint64_t seed : {0ull, 1ull, 42ull, ~0ull}) {
        for (std::uint32_t run = 1; run <= 50; ++run) {
            const std::uint64_t variant = variantOf(seed, run);
            EXPECT_NE(variant, 0u) << "variant 0 is the pinned picture";
            seen.insert(variant);
        }
    }
    // 4 seeds times 50 runs make 200. A set drops duplicates, so a single shared variant would
    // leave 199.
    EXPECT_EQ(seen.size(), 200u) << "every seed and run its own variant";
    // Pinned values: a change of the mix would make old seeds replay other variants.
    EXPECT_EQ(variantOf(0, 1), 16294208416658607535ull);
    EXPECT_EQ(variantOf(7, 3), variantOf(7, 3));
}

TEST(CrossCheck, TheSecondRenderPutsEveryRowElsewhereInTheSharesOfTheFirst) {
    const struct {
        std::vector<std::int32_t> owners;
        std::size_t workers;
        std::vector<std::int32_t> plan;
    } cases[] = {
        // Slot 2 rendered half of the rows: it gets half again, none of its own.
        {{2, 2, 0, 2, 1, -1, 2}, 3, {0, 1, 2, 0, 2, -1, 1}},
        {{0, 1, 1, 0}, 2, {1, 0, 0, 1}},
        {{0, 0, -1}, 1, {0, 0, -1}},
    };
    // In the first case slot 2 owns rows 0, 1, 3 and 6, so only rows 2 and 4 are open to it, and
    // its own four rows go two each to slots 0 and 1. Row 5 has no owner (-1) and stays without
    // one. In the last case a single worker has no other slot to swap with and keeps its rows.
    for (const auto& c : cases) EXPECT_EQ(secondRenderPlan(c.owners, c.workers), c.plan);

    // 480 rows of four slots that rendered 40, 80, 120 and 240 of them.
    std::vector<std::int32_t> owners;
    // Slot 3 owns 240 of 480 rows, the most a slot can own and still get its full share again: it
    // must take every row of slots 0 to 2 (40 + 80 + 120 = 240), and they must take all of its
    // rows.
    for (const auto& [slot, rows] : {std::pair{0, 40}, {1, 80}, {2, 120}, {3, 240}})
        owners.insert(owners.end(), rows, slot);
    const std::vector<std::int32_t> plan = secondRenderPlan(owners, 4);
    std::vector<int> rows(4, 0);
    for (std::size_t row = 0; row < plan.size(); ++row) {
        ASSERT_NE(plan[row], owners[row]) << "row " << row << " stays on its processor";
        ++rows[static_cast<std::size_t>(plan[row])];
    }
    EXPECT_THAT(rows, ElementsAre(40, 80, 120, 240)) << "each slot its share again";

    // Three slots leave just one free. Four leave two, and the expected one is the next free slot
    // counting upwards and round past the last: for 1 and 2 it is 3, not 0.
    EXPECT_EQ(thirdSlot(0, 1, 3), 2);
    EXPECT_EQ(thirdSlot(2, 0, 3), 1);
    EXPECT_EQ(thirdSlot(1, 2, 4), 3);
    EXPECT_EQ(thirdSlot(3, 0, 4), 1);
    // Rows 1 and 4 go to slots 2 and 0, matched by position in the two lists; -1 leaves a row out
    // of this render.
    EXPECT_THAT(disputePlan({1, 4}, {2, 0}, 6), ElementsAre(-1, 2, -1, -1, 0, -1));
}

TEST(CrossCheck, TheVoteNamesTheOutvotedSlotsOrSaysThereIsNoMajority) {
    // `wrong` differs from `right` only in the last byte and `other` only in the first, so a
    // comparison that stopped short of all three bytes would miss a wrong row.
    const unsigned char right[] = {1, 2, 3};
    const unsigned char wrong[] = {1, 2, 2};
    const unsigned char other[] = {9, 2, 3};
    const struct {
        const char* what;
        std::vector<RowVote> votes;
        bool majority;
        std::vector<std::int32_t> slots;
    } cases[] = {
        {"a third processor sides with the second",
         {{1, wrong}, {2, right}, {0, right}},
         true,
         {1}},
        {"a third processor sides with the first", {{1, right}, {2, wrong}, {0, right}}, true, {2}},
        {"three renders, three answers", {{1, wrong}, {2, right}, {0, other}}, false, {1, 2, 0}},
        {"two processors, the other form clears one",
         {{0, right}, {1, wrong}, {0, right}, {1, right}},
         true,
         {1}},
        {"two processors, each repeats itself",
         {{0, right}, {1, wrong}, {0, right}, {1, wrong}},
         false,
         {0, 1}},
        {"all agree", {{0, right}, {1, right}}, true, {}},
    };
    // One render that misses the majority is enough to name a slot, even if another of its renders
    // agrees: in the fourth case `right` has three votes of four and slot 1 is still outvoted. Two
    // against two is no majority, and each slot is then listed once, in the order of its first
    // vote.
    for (const auto& c : cases) {
        const RowVerdict verdict = voteOnRow(c.votes, sizeof right);
        EXPECT_EQ(verdict.majority, c.majority) << c.what;
        EXPECT_EQ(c.majority ? verdict.outvoted : verdict.disputing, c.slots) << c.what;
    }
}

TEST(CrossCheck, OnlyRowsBothRendersHaveAreCompared) {
    // Rows are two bytes long, so rows 1 and 2 differ and rows 0 and 3 match. The second render's
    // owner of row 2 is -1, so its bytes there are no answer and only row 1 is reported.
    const unsigned char first[] = {1, 1, 2, 2, 3, 3, 4, 4};
    const unsigned char second[] = {1, 1, 9, 2, 3, 9, 4, 4};
    // Row 2 differs but the second render left it out.
    EXPECT_THAT(differingRows(first, {0, 1, 0, 1}, second, {1, 0, -1, 0}, 2), ElementsAre(1u));
}

// A varied test's results on `processors`, of the variants of `seed`, before any run.
StressResults variedResults(const std::vector<std::uint64_t>& processors, std::uint64_t seed) {
    StressResults results = startStress(10.0, false, processors);
    CrossCheck check;
    check.seed = seed;
    check.rowsCrossChecked.assign(processors.size(), 0);
    // Having a cross-check at all marks the results as varied; without one the document names the
    // pinned picture.
    results.crossCheck = check;
    return results;
}

// A run whose two renders (the worker slot of each row in each) agreed everywhere.
VariedRunRecord agreedRun(std::uint32_t number, std::uint64_t variant,
                          std::vector<std::int32_t> firstOwners,
                          std::vector<std::int32_t> secondOwners) {
    VariedRunRecord run;
    run.number = number;
    run.variant = variant;
    run.firstOwners = std::move(firstOwners);
    run.secondOwners = std::move(secondOwners);
    // The parameters were moved from above, so the lists are copied from the run's own fields.
    run.renders = {run.firstOwners, run.secondOwners};
    return run;
}

// Two runs on processors 7, 3 and 5 (slots 0, 1 and 2) of a four-row picture.
TEST(CrossCheck, TheReportCountsCheckedRowsPairsOutvotedAndUndecidedRows) {
    StressResults results = variedResults({7, 3, 5}, 99);
    const VariedRunRecord clean = agreedRun(1, 11, {0, 1, 2, 0}, {1, 2, 0, 1});
    EXPECT_EQ(addVariedRun(results, clean).rowsChecked, 4u);

    VariedRunRecord faulty = clean;
    faulty.number = 2;
    faulty.variant = 12;
    faulty.secondOwners = {1, 2, -1, 1};  // row 2's second worker did not start
    faulty.renders = {faulty.firstOwners, faulty.secondOwners, {-1, 2, -1, -1}};
    // Each entry is a row, whether it had a majority, and the slots outvoted or in dispute. Row 1
    // is put on slot 1, processor 3; row 3 stays undecided, so it is no wrong row of any
    // processor.
    faulty.disputes = {{1, true, {1}}, {3, false, {0, 1}}};
    const StressRun& run = addVariedRun(results, faulty);
    EXPECT_EQ(run.rowsChecked, 3u);
    EXPECT_EQ(run.rowsUnchecked, 1u);
    ASSERT_EQ(run.wrongRows.size(), 1u);
    EXPECT_EQ(run.wrongRows[0].processor, 3u);
    EXPECT_EQ(wrongRowText(run.wrongRows[0]), "WRONG ROW: run 2, row 1, worker 1, processor 3");

    const CrossCheck& c = *results.crossCheck;
    EXPECT_EQ(c.rowsChecked, 7u);
    EXPECT_EQ(c.rowsUnchecked, 1u);
    // A compared row counts for both slots that rendered it, so the sum is 14, twice the 7 rows
    // checked. Slot 0 has rows 0, 2 and 3 of run 1 and rows 0 and 3 of run 2, which makes 5.
    EXPECT_THAT(c.rowsCrossChecked, ElementsAre(5u, 6u, 3u));
    // The lower slot of a pair comes first, whichever rendered first: row 2 of run 1 went from
    // slot 2 to slot 0 and is listed as 7-5 below.
    ASSERT_EQ(c.pairs.size(), 3u);
    EXPECT_EQ(c.pairs[0].first, 0u);
    EXPECT_EQ(c.pairs[0].second, 1u);
    EXPECT_EQ(c.pairs[0].rows, 4u);
    ASSERT_EQ(c.noMajority.size(), 1u);
    EXPECT_THAT(c.noMajority[0].processors, ElementsAre(7u, 3u));
    EXPECT_EQ(results.tally[1].rowsWrong, 1u);
    // Slot 1 rendered 1 + 2 rows in each run; the third render of run 2 was slot 2's.
    EXPECT_EQ(results.tally[1].rowsRendered, 6u) << "every render's rows load the processor";

    EXPECT_FALSE(results.stable());
    EXPECT_EQ(stressVerdict(results), "unstable");
    const std::string text = stressSummaryText(results);
    EXPECT_THAT(text, HasSubstr("seed 99 (--replay 99"));
    EXPECT_THAT(text, HasSubstr("processors compared: 7-3 4 rows, 3-5 2 rows, 7-5 1 row\n"));
    EXPECT_THAT(text, HasSubstr("NO MAJORITY: run 2, row 3, processors 7,3 disagree"));
    // Here the processors are sorted by number, while the line for the single row keeps the order
    // of the dispute's slots, 7,3.
    EXPECT_THAT(text, HasSubstr("no majority for 1 row between processors 3,7"));
    EXPECT_THAT(stressRunText(results.runs[0], 4), HasSubstr("variant 11, 4 rows cross-checked"));

    const nlohmann::ordered_json doc = stressJson(results, MachineInfo{});
    EXPECT_EQ(doc["settings"]["picture"], "variants");
    EXPECT_EQ(doc["settings"]["variantSeed"], 99);
    EXPECT_EQ(doc["runs"][1]["variant"], 12);
    EXPECT_EQ(doc["runs"][1]["rowsUnchecked"], 1);
    EXPECT_EQ(doc["perProcessor"][2]["rowsCrossChecked"], 3);
    EXPECT_EQ(doc["crossCheck"]["weakerCheck"], false);
    EXPECT_EQ(doc["crossCheck"]["pairs"][0]["processors"], nlohmann::ordered_json::array({7, 3}));
    EXPECT_EQ(doc["crossCheck"]["noMajority"][0]["row"], 3);
    EXPECT_EQ(doc["verdict"], "unstable");
}

TEST(CrossCheck, OneProcessorSaysItsCheckIsTheWeakerOne) {
    StressResults results = variedResults({4}, 0);
    results.crossCheck->sameProcessor = true;
    results.crossCheck->otherForm = "sse2";
    // Slot 0 owns each row in both renders. The rows still count as checked, because on one
    // processor the second render differs by its form, not by its slot.
    EXPECT_EQ(addVariedRun(results, agreedRun(1, 5, {0, 0}, {0, 0})).rowsChecked, 2u);
    EXPECT_TRUE(results.stable());
    EXPECT_THAT(stressSummaryText(results), HasSubstr("a weaker check"));
    const nlohmann::ordered_json doc = stressJson(results, MachineInfo{});
    EXPECT_EQ(doc["crossCheck"]["secondRender"], "same-processor-other-form");
    EXPECT_EQ(doc["crossCheck"]["weakerCheck"], true);
    EXPECT_EQ(doc["crossCheck"]["otherForm"], "sse2");
    // The pinned picture's document says so, and has no cross-check.
    const nlohmann::ordered_json pinned = stressJson(startStress(1.0, false, {4}), MachineInfo{});
    EXPECT_EQ(pinned["settings"]["picture"], "pinned");
    EXPECT_TRUE(pinned["crossCheck"].is_null());
    EXPECT_FALSE(pinned["perProcessor"][0].contains("rowsCrossChecked"));
}

// A varied test knows no correct picture: a clean one says its rows agreed, never that they
// were correct.
TEST(CrossCheck, ACleanVariedTestSaysItsRowsAgreedNotThatTheyWereCorrect) {
    StressResults results = variedResults({7, 3}, 5);
    addVariedRun(results, agreedRun(1, 21, {0, 1, 0, 1}, {1, 0, 1, 0}));
    const std::string text = stressSummaryText(results);
    EXPECT_THAT(text, HasSubstr("every row of 1 run agreed between two renders"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("correct")));
}

}  // namespace
}  // namespace quarn::cli
