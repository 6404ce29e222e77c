/*
 * Checks the texts and decisions that deal with a noisy machine: a warning about processors busy
 * before a run, a warning about scores that lie far apart, and the choice to run once more. The
 * helpers processor() and run() fill in just the fields these decisions are tested on.
 */
#include "cli/modes/noise.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quarn::cli {
namespace {

using ::testing::HasSubstr;

ProcessorConditions processor(std::uint64_t number, std::optional<double> busy) {
    ProcessorConditions p;
    p.processor = number;
    p.busyFraction = busy;
    return p;
}

TEST(Noise, ABusyChosenProcessorIsNamedWithTheLoad) {
    RunConditions quiet;
    // A share of 0.24 is still quiet, and a processor whose share is unknown does not count as
    // busy.
    quiet.processors = {processor(0, 0.02), processor(1, std::nullopt), processor(2, 0.24)};
    EXPECT_FALSE(busyMachineWarning(quiet).has_value());

    RunConditions busy = quiet;
    busy.processors[2].busyFraction = 0.97;
    // The text names processors by number and not by position, so this fourth entry appears as 5.
    // The percentage is the highest share, 0.97 and not 0.5.
    busy.processors.push_back(processor(5, 0.5));
    busy.loadAverage1 = 3.5;
    busy.busyProcessors = 2;
    const std::optional<std::string> text = busyMachineWarning(busy);
    ASSERT_TRUE(text.has_value());
    EXPECT_THAT(*text, HasSubstr("processors 2,5 of this run were already busy (up to 97 %)"));
    EXPECT_THAT(*text, HasSubstr("load average 3.50, 2 of the machine's processors"));

    // With one busy processor the text turns singular and drops "up to"; without load figures the
    // sentence goes on right after "just before it".
    busy.processors = {processor(4, 1.0)};
    busy.loadAverage1.reset();
    busy.busyProcessors.reset();
    EXPECT_THAT(*busyMachineWarning(busy),
                HasSubstr("processor 4 of this run was already busy (100 %) just before it;"));
}

RunResult run(std::uint32_t number, float score, double maxBusy, double meanBusy) {
    RunResult r;
    r.number = number;
    r.score = score;
    r.maxBusySeconds = maxBusy;
    r.meanBusySeconds = meanBusy;
    return r;
}

TEST(Noise, AWideSpreadNamesTheSlowestWorkerOfTheLowestRun) {
    PhaseResult phase;
    phase.runs = {run(1, 100.0f, 1.0, 0.98), run(2, 101.0f, 0.99, 0.97)};
    EXPECT_FALSE(spreadWarning(phase).has_value()) << "a small spread is no warning";
    // 2.0 / 1.2 is about 1.67, so the slowest worker was 67 % over the mean.
    phase.runs.push_back(run(3, 60.0f, 2.0, 1.2));
    const std::optional<std::string> preempted = spreadWarning(phase);
    ASSERT_TRUE(preempted.has_value());
    EXPECT_THAT(*preempted, HasSubstr("in run 3 (score 60) the slowest worker was busy 2.00 s "
                                      "against a mean of 1.20 s (+67 %)"));
    EXPECT_THAT(*preempted, HasSubstr("preempted"));
    // The score is as low as before, but 1.6 s is only about 1 % over 1.58 s, so no single worker
    // is to blame.
    phase.runs[2] = run(3, 60.0f, 1.6, 1.58);
    EXPECT_THAT(*spreadWarning(phase), HasSubstr("all workers were slowed alike"));
}

TEST(Noise, TheDefaultRepetitionStopsWhenTheSpreadIsSmallOrTheLimitIsReached) {
    // Equal scores have no spread, so here only the minimum number of runs can ask for another.
    std::vector<RunResult> runs = {run(1, 100.0f, 1, 1), run(2, 100.0f, 1, 1)};
    EXPECT_TRUE(wantsAnotherRun(runs, 500.0)) << "fewer than the minimum";
    runs.push_back(run(3, 101.0f, 1, 1));
    EXPECT_FALSE(wantsAnotherRun(runs, 1.0)) << "a stable median";
    runs.push_back(run(4, 50.0f, 1, 1));
    EXPECT_TRUE(wantsAnotherRun(runs, 1.0)) << "a wide spread asks for more";
    EXPECT_FALSE(wantsAnotherRun(runs, kRepeatSeconds)) << "but not past the time limit";
    // Scores alternate between 50 and 150 and the time stays at 1 s, which leaves the run count as
    // the only reason to stop.
    while (runs.size() < kMaximumRuns)
        runs.push_back(run(9, runs.size() % 2 ? 50.0f : 150.0f, 1, 1));
    EXPECT_FALSE(wantsAnotherRun(runs, 1.0)) << "nor past the most runs";
}

}  // namespace
}  // namespace quarn::cli
