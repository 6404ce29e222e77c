/*
 * Checks how runReportFrom turns the library's C report and its list of workers into a RunReport,
 * with nanoseconds becoming seconds and figures that may be absent becoming optionals.
 */
#include "cli/modes/run_report.h"

#include <gtest/gtest.h>

namespace quarn::cli {
namespace {

quarn_worker_report worker(std::int64_t busyNs, std::int64_t rows, int started, int placed) {
    quarn_worker_report w{};
    w.processor = 3;
    w.index_in_group = 3;
    w.busy_ns = busyNs;
    w.rows = rows;
    w.started = started;
    w.placed_as_asked = placed;
    return w;
}

TEST(RunReportFromLibrary, KeepsFullPrecisionAndTheLibrarysTotals) {
    quarn_run_report report{};
    report.size = sizeof report;
    report.workers = 3;
    report.min_busy_ns = 1'234'567'891;
    report.max_busy_ns = 2'000'000'001;
    report.workers_misplaced = 1;
    report.instruction_set = "avx2";
    const RunReport r = runReportFrom(
        report,
        {worker(1'234'567'891, 200, 1, 1), worker(2'000'000'001, 280, 1, 0), worker(0, 0, 0, 0)});
    ASSERT_EQ(r.workers.size(), 3u);
    // The thread number is the worker's position in the list, as the worker() helper gives all of
    // them the same processor.
    EXPECT_EQ(r.workers[1].thread, 1u);
    EXPECT_DOUBLE_EQ(r.workers[0].busySeconds, 1.234567891) << "more than six digits survive";
    EXPECT_EQ(r.workers[1].workloads, 280);
    EXPECT_FALSE(r.workers[1].placedAsAsked);
    EXPECT_FALSE(r.workers[2].started);
    // Taken from the report's min_busy_ns: a minimum over the three workers would be 0, because of
    // the one that never started.
    EXPECT_DOUBLE_EQ(*r.min, 1.234567891);
    EXPECT_DOUBLE_EQ(*r.max, 2.000000001);
    // 1'234'567'891 + 2'000'000'001 + 0 ns make 3.234567892 s, and the mean divides by all three
    // workers.
    EXPECT_DOUBLE_EQ(*r.total, 3.234567892);
    EXPECT_DOUBLE_EQ(*r.mean, 3.234567892 / 3);
    EXPECT_EQ(r.misplacedWorkers, 1u);
    EXPECT_EQ(r.instructionSet, "avx2");
}

TEST(RunReportFromLibrary, ARunWithoutWorkersHasNoFigures) {
    quarn_run_report report{};
    report.size = sizeof report;
    const RunReport r = runReportFrom(report, {});
    EXPECT_TRUE(r.workers.empty());
    // No workers means no mean, rather than a 0 that could pass for a measurement.
    EXPECT_FALSE(r.mean.has_value());
}

}  // namespace
}  // namespace quarn::cli
