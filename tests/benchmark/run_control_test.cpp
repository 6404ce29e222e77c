/*
 * Checks the work stack, shuffle, claim and statistics of RunControl on a single thread, by
 * calling it in the order a run would: push rows, optionally shuffle and plan them, begin the run,
 * pop, then stop, end or reset. Rows serve as identities, so the order and completeness of the
 * popped rows show what the stack did. The later tests replace the clock with a settable one to
 * get exact times, and use a plan that gives rows to slots. Expected shuffle results are literal
 * numbers, so a change to the generator, the draw or the swap order shows up as a failure.
 */
#include "benchmark/run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace Native {
namespace {

// The range is half open: row 77 becomes firstRow 77 and endRow 78, so each item covers exactly
// one row.
WorkItem itemForRow(std::int32_t row) {
    WorkItem item;
    item.firstRow = row;
    item.endRow = row + 1;
    return item;
}

// Rows go in ascending, and the stack gives back the last one first, so without a shuffle four
// pushed rows pop as 3, 2, 1, 0.
void pushRows(RunControl& control, std::int32_t count) {
    for (std::int32_t row = 0; row < count; ++row) control.pushWork(itemForRow(row));
}

// Drains the shared stack, so a control used here has to be filled again before it can hand out
// more work.
std::vector<std::int32_t> popAll(RunControl& control) {
    std::vector<std::int32_t> rows;
    WorkItem item;
    while (control.popWork(item)) rows.push_back(item.firstRow);
    return rows;
}

TEST(RunControl, ShuffleDrawsTheKnownPartnersForSeedOne) {
    std::mt19937 generator(1);
    // The standard fixes the output of mt19937 for a given seed, so these values hold on every
    // platform. The first output for seed 1 is 1791095845, and 1791095845 % 480 = 325.
    const std::vector<std::uint32_t> expected = {325, 299, 204, 8};
    for (std::uint32_t partner : expected) EXPECT_EQ(drawBelow(generator, 480), partner);
}

TEST(RunControl, ShuffleOfTheDefaultRowsPopsInTheKnownOrder) {
    RunControl control;
    pushRows(control, 480);
    control.shuffleWork(1);
    const std::vector<std::int32_t> rows = popAll(control);
    // This must be an ASSERT: with fewer than five rows, rows.begin() + 5 below would run past the
    // end.
    ASSERT_EQ(rows.size(), 480u);
    const std::vector<std::int32_t> first(rows.begin(), rows.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::int32_t>{438, 73, 364, 466, 20}));
    // Exactly 480 rows were popped, so a duplicate would leave another flag unset and bring the
    // count below 480.
    std::vector<bool> seen(480, false);
    for (std::int32_t row : rows) seen[static_cast<std::size_t>(row)] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 480) << "every row exactly once";
}

TEST(RunControl, DrawRejectsOnlyTheTopPartialRange) {
    // A scripted generator: for n = 3 the top range starts at 4294967295 / 3 * 3.
    struct Scripted {
        std::vector<std::uint32_t> outputs;
        std::size_t next = 0;
        // There is no bounds check, so a script must hold at least as many outputs as the draw
        // consumes, rejected ones included.
        std::uint32_t operator()() { return outputs[next++]; }
    };
    Scripted rejectOnce{{0xFFFFFFFFu, 7u}};
    EXPECT_EQ(drawBelow(rejectOnce, 5), 2u) << "4294967295 % 5 == 0, so the top value is kept";
    // Rewinding replays the same two outputs for the next bound.
    rejectOnce.next = 0;
    // For n = 2, 4294967295 % 2 == 1 == n - 1: the range divides evenly, nothing rejected.
    EXPECT_EQ(drawBelow(rejectOnce, 2), 1u);
    // 4294967295 % 480 = 255, so the top partial range starts at 4294967040. Both leading values
    // lie in it, and the third gives 10 % 480 = 10; next == 3 confirms that two values were thrown
    // away.
    Scripted rejected{{0xFFFFFFFEu, 0xFFFFFFFDu, 10u}};
    EXPECT_EQ(drawBelow(rejected, 480), 10u) << "values in the top partial range are redrawn";
    EXPECT_EQ(rejected.next, 3u);
}

TEST(RunControl, ShuffleOfOneItemDrawsNothingAndKeepsIt) {
    RunControl control;
    pushRows(control, 1);
    control.shuffleWork(1);
    EXPECT_EQ(popAll(control), std::vector<std::int32_t>{0});
}

TEST(RunControl, PopOnEmptyStackLeavesEverythingAsItWas) {
    RunControl control;
    // 77 is a marker that no push here produces, so finding it afterwards shows that a failed pop
    // did not write to the item.
    WorkItem item = itemForRow(77);
    EXPECT_FALSE(control.popWork(item));
    EXPECT_EQ(item.firstRow, 77);
}

TEST(RunControl, BeginRunCountsTheStackAndZeroesStatistics) {
    RunControl control;
    pushRows(control, 480);
    control.beginRun(3);
    EXPECT_EQ(control.getTotalItems(), 480);
    EXPECT_EQ(control.getCompletedItems(), 0);
    EXPECT_TRUE(control.isRunning());
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(control.threadBusySeconds(i), 0.0);
        EXPECT_EQ(control.threadCompletedWorkloads(i), 0);
    }
    control.endRun();
    EXPECT_FALSE(control.isRunning());
}

TEST(RunControl, StopEmptiesTheStackUntilReset) {
    RunControl control;
    pushRows(control, 10);
    control.beginRun(1);
    control.requestStop();
    WorkItem item;
    EXPECT_FALSE(control.popWork(item));
    EXPECT_TRUE(control.isStopRequested());
    EXPECT_TRUE(control.isRunning()) << "stop does not end the run by itself";

    control.reset();
    EXPECT_FALSE(control.isStopRequested());
    EXPECT_FALSE(control.isRunning());
    EXPECT_EQ(control.getTotalItems(), 0);
    // New work must be poppable again, which shows that reset clears the stop state as well as the
    // counters.
    pushRows(control, 2);
    EXPECT_TRUE(control.popWork(item));
}

TEST(RunControl, ThreadStatisticsAccumulatePerSlot) {
    RunControl control;
    control.beginRun(2);
    // Only slot 1 works, so slot 0 must stay at zero. incrementCompleted takes no slot, which is
    // why the run total and the per-slot count are checked separately.
    for (int k = 0; k < 3; ++k) {
        control.beginThreadWork(1);
        control.incrementCompleted();
        control.endThreadWork(1);
    }
    EXPECT_EQ(control.threadCompletedWorkloads(0), 0);
    EXPECT_EQ(control.threadCompletedWorkloads(1), 3);
    EXPECT_EQ(control.getCompletedItems(), 3);
    EXPECT_GE(control.threadBusySeconds(1), 0.0);
    EXPECT_EQ(control.maxBusySeconds(), control.threadBusySeconds(1));
}

TEST(RunControl, MaxBusySecondsWithoutRecordsIsZero) {
    RunControl control;
    EXPECT_EQ(control.maxBusySeconds(), 0.0);
    // A run with zero slots has no maximum to take, and the result must still be 0.0.
    control.beginRun(0);
    EXPECT_EQ(control.maxBusySeconds(), 0.0);
}

TEST(RunControl, OnlyOneClaimSucceedsUntilReleased) {
    RunControl control;
    EXPECT_TRUE(control.tryClaimRun());
    EXPECT_FALSE(control.tryClaimRun());
    // The claim is separate from the run state: reset clears the latter, and only releaseClaim
    // lets the next tryClaimRun succeed.
    control.reset();
    EXPECT_FALSE(control.tryClaimRun()) << "reset belongs to the claimed run";
    control.releaseClaim();
    EXPECT_TRUE(control.tryClaimRun());
}

}  // namespace
}  // namespace Native

namespace Native {
namespace {

// The clock is passed as a plain function pointer, which cannot capture anything, so its reading
// lives at namespace scope. The unit is nanoseconds: a difference of 1'500'000'000 is reported as
// 1.5 seconds.
std::int64_t fakeNow = 0;
std::int64_t fakeClock() { return fakeNow; }

TEST(RunControl, MaxBusySecondsIsTheLongestSlot) {
    RunControl control(&fakeClock);
    control.beginRun(3);
    const std::int64_t busy[] = {1'500'000'000, 2'250'000'000, 0};
    for (std::int32_t i = 0; i < 3; ++i) {
        // The nonzero start shows that a slot records end minus start: using the end reading alone
        // would give 1.500001 instead of 1.5. The longest slot is the middle one, so taking the
        // first or last slot would fail too.
        fakeNow = 1000;
        control.beginThreadWork(i);
        fakeNow = 1000 + busy[i];
        control.endThreadWork(i);
    }
    EXPECT_EQ(control.threadBusySeconds(0), 1.5);
    EXPECT_EQ(control.threadBusySeconds(2), 0.0);
    EXPECT_EQ(control.maxBusySeconds(), 2.25);
}

}  // namespace
}  // namespace Native

namespace Native {
namespace {

// 480 rows shuffled with seed 1, planned so that slot `row % 3` takes a row, except every
// fifth row (-1: nobody) and every seventh (slot 3, which the run does not have).
std::vector<std::int32_t> planOfThree() {
    std::vector<std::int32_t> plan(480);
    for (std::int32_t row = 0; row < 480; ++row) {
        // The test for five comes first, so row 35 gets -1 and not 3; row 7 gets 3 and row 8 gets
        // 8 % 3 = 2. That leaves 96 rows for nobody, 55 for slot 3 and 329 for slots 0 to 2.
        plan[static_cast<std::size_t>(row)] = row % 5 == 0 ? -1 : row % 7 == 0 ? 3 : row % 3;
    }
    return plan;
}

TEST(RunControlPlan, EachSlotTakesItsOwnRowsInTheSharedOrder) {
    // Popping uses up the stack, so the reference order comes from a second control with the same
    // rows and seed.
    RunControl shared;
    pushRows(shared, 480);
    shared.shuffleWork(1);
    const std::vector<std::int32_t> order = popAll(shared);

    const std::vector<std::int32_t> plan = planOfThree();
    RunControl control;
    pushRows(control, 480);
    control.shuffleWork(1);
    // Planning follows the shuffle so that each slot inherits the shuffled order, and precedes
    // beginRun, whose total then counts just the 329 rows of existing slots.
    control.planWork(plan, 3);
    control.beginRun(3);
    const auto planned =
        std::count_if(plan.begin(), plan.end(), [](std::int32_t s) { return s >= 0 && s < 3; });
    EXPECT_EQ(control.getTotalItems(), planned);
    WorkItem item;
    EXPECT_FALSE(control.popWork(item)) << "nothing is left on the shared stack";
    for (std::int32_t slot = 0; slot < 3; ++slot) {
        std::vector<std::int32_t> expected;
        // Filtering the shared order by slot keeps the relative order, which is what the slot's
        // own stack must reproduce.
        for (const std::int32_t row : order) {
            if (plan[static_cast<std::size_t>(row)] == slot) expected.push_back(row);
        }
        std::vector<std::int32_t> taken;
        while (control.popWork(slot, item)) taken.push_back(item.firstRow);
        EXPECT_EQ(taken, expected) << "slot " << slot;
    }
    EXPECT_FALSE(control.popWork(3, item)) << "a slot the run does not have takes nothing";
    EXPECT_FALSE(control.popWork(-1, item));
}

TEST(RunControlPlan, StopDropAndResetEmptyThePlannedStacks) {
    const std::vector<std::int32_t> plan = planOfThree();
    const auto planFor = [&](RunControl& control) {
        pushRows(control, 480);
        control.planWork(plan, 3);
        control.beginRun(3);
    };
    WorkItem item;
    RunControl stopped;
    planFor(stopped);
    stopped.requestStop();
    for (std::int32_t slot = 0; slot < 3; ++slot) EXPECT_FALSE(stopped.popWork(slot, item));

    RunControl dropped;
    planFor(dropped);
    const std::int32_t total = dropped.getTotalItems();
    const auto slotOne = static_cast<std::int32_t>(std::count(plan.begin(), plan.end(), 1));
    EXPECT_EQ(dropped.dropPlannedWork(1), slotOne);
    // Dropped rows leave the total too: slot 1 holds 109 of the 329 rows, so 220 remain.
    EXPECT_EQ(dropped.getTotalItems(), total - slotOne);
    EXPECT_FALSE(dropped.popWork(1, item));
    EXPECT_TRUE(dropped.popWork(0, item)) << "the other slots keep their rows";
    EXPECT_EQ(dropped.dropPlannedWork(1), 0);
    EXPECT_EQ(dropped.dropPlannedWork(7), 0) << "no such slot";

    // After a reset the next run takes from the shared stack again.
    dropped.reset();
    pushRows(dropped, 4);
    dropped.beginRun(3);
    EXPECT_EQ(dropped.getTotalItems(), 4);
    ASSERT_TRUE(dropped.popWork(2, item));
    // Slot 2 gets the last row pushed, as any caller of the shared stack would; a leftover plan
    // would have kept it from row 3.
    EXPECT_EQ(item.firstRow, 3);
    EXPECT_EQ(dropped.dropPlannedWork(2), 0) << "nothing is planned without a plan";
    EXPECT_EQ(dropped.getTotalItems(), 4);
}

}  // namespace
}  // namespace Native
