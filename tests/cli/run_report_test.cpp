/*
 * Feeds printed report lines to the parser and checks that worker and summary figures land in
 * their own fields, while lines that fit no known form are kept as text instead of being dropped.
 */
#include "cli/run_report.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn::cli {
namespace {

TEST(ReportLines, ReadsWorkerAndSummaryLinesAsTheLibraryPrintsThem) {
    const RunReport report = parseRunReport({
        "Thread 0 seconds 1.5 completed workloads: 200",
        "Thread 1 seconds 1.23457e+06 completed workloads: 280",
        "Thread 2 seconds 0 completed workloads: 0",
        "Total: 1.23457e+06",
        "Min: 0",
        "Max: 1.23457e+06",
        "Mean: 411524",
    });
    ASSERT_EQ(report.workers.size(), 3u);
    EXPECT_EQ(report.workers[1].thread, 1u);
    EXPECT_DOUBLE_EQ(report.workers[0].busySeconds, 1.5);
    EXPECT_DOUBLE_EQ(report.workers[1].busySeconds, 1.23457e+06);
    EXPECT_EQ(report.workers[1].workloads, 280);
    EXPECT_EQ(report.workers[2].workloads, 0);
    EXPECT_DOUBLE_EQ(*report.total, 1.23457e+06);
    EXPECT_DOUBLE_EQ(*report.min, 0.0);
    EXPECT_DOUBLE_EQ(*report.max, 1.23457e+06);
    EXPECT_DOUBLE_EQ(*report.mean, 411524.0);
    EXPECT_TRUE(report.otherLines.empty());
}

TEST(ReportLines, KeepsLinesItCannotReadAsOtherLines) {
    // The first three lines end up in otherLines: an unrelated message, a worker line with
    // trailing text, and one whose thread is not a number. The two summary lines are still read,
    // even without workers.
    const RunReport report = parseRunReport({
        "Core index 6 resolved to invalid group index 4",
        "Thread 0 seconds 1.5 completed workloads: 200 extra",
        "Thread x seconds 1.5 completed workloads: 200",
        "Mean: -nan",
        "Min: 99999",
    });
    EXPECT_TRUE(report.workers.empty());
    EXPECT_EQ(report.otherLines.size(), 3u);
    EXPECT_EQ(report.otherLines[0], "Core index 6 resolved to invalid group index 4");
    // No workers: the library's mean is 0/0, and the report says so rather than failing.
    ASSERT_TRUE(report.mean.has_value());
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(*report.mean));
    EXPECT_DOUBLE_EQ(*report.min, 99999.0);
}

}  // namespace
}  // namespace quarn::cli
