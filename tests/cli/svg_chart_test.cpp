/*
 * Checks how a result document becomes a picture: chartOf turns the JSON into a LineChart of
 * series and marks, and svgChart writes that as SVG text. A stress document gives one curve over
 * the elapsed time, a benchmark document gives a measured curve beside a perfect one. head builds
 * the fields that both kinds share and each test adds its own data.
 */
#include "cli/svg_chart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/chart_command.h"
#include "cli/json_document.h"

namespace quarn::cli {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(SvgChart, TicksAreRoundNumbersInsideTheRange) {
    EXPECT_THAT(niceTicks(0, 10, 5), ElementsAre(0, 2, 4, 6, 8, 10));
    EXPECT_THAT(niceTicks(3, 17, 3), ElementsAre(5, 10, 15));
    // ElementsAre compares exactly, and 3 * 0.1 in double is 0.30000000000000004. That is a hair
    // above the range's end of 0.3, so the end needs a small tolerance or the last tick would be
    // lost.
    EXPECT_THAT(niceTicks(0, 0.3, 3), ElementsAre(0, 0.1, 0.2, 0.30000000000000004));
    EXPECT_EQ(niceTicks(0, 90000, 6).front(), 0);
    EXPECT_EQ(niceTicks(0, 90000, 6)[1], 20000);
    // Eight ticks over a range of 3 would ask for a step below 1; the last argument holds the step
    // at whole numbers.
    EXPECT_THAT(niceTicks(1, 4, 8, true), ElementsAre(1, 2, 3, 4)) << "whole workers only";
}

json head(const char* mode) {
    // The version has to be one that chartOf accepts, and the processor name holds characters that
    // must be escaped in SVG.
    return {{"schemaVersion", kResultSchemaVersion},
            {"mode", mode},
            {"machine", {{"processor", "Test <CPU> & Co"}}},
            {"conditions", {{"timestampUtc", "2026-12-24T15:00:00Z"}}}};
}

TEST(SvgChart, TheStabilityTestOverTimeMarksTheWrongRunsWithTheirProcessors) {
    json doc = head("stress");
    doc["runs"] = {
        {{"run", 1}, {"score", 1000}, {"wallSeconds", 2.0}, {"wrongRowCount", 0}},
        {{"run", 2},
         {"score", 990},
         {"wallSeconds", 2.5},
         {"wrongRowCount", 2},
         {"wrongRows", {{{"row", 3}, {"processor", 5}}, {{"row", 9}, {"processor", 2}}}}}};
    const LineChart chart = chartOf(doc);
    ASSERT_EQ(chart.series.size(), 1u);
    EXPECT_EQ(chart.series[0].points.size(), 2u);
    // Each point lies at the sum of the wall times up to then: 2.0 + 2.5 = 4.5.
    EXPECT_DOUBLE_EQ(chart.series[0].points[1].x, 4.5) << "runs end at the elapsed time";
    ASSERT_EQ(chart.marks.size(), 1u);
    // The note lists the processors by number, although row 3 on processor 5 comes first in the
    // document.
    EXPECT_EQ(chart.marks[0].note, "wrong: processors 2, 5");
    const std::string svg = svgChart(chart);
    EXPECT_THAT(svg, HasSubstr("quarn stability test - Test &lt;CPU&gt; &amp; Co - 2026-12-24"));
    EXPECT_THAT(svg, HasSubstr("elapsed time (s)"));
}

TEST(SvgChart, AScalingRunAgainstPerfectScaling) {
    json doc = head("benchmark");
    doc["summary"] = {{{"phase", "single"}, {"workers", 1}, {"score", {{"median", 1000}}}},
                      {{"phase", "multi"}, {"workers", 4}, {"score", {{"median", 3600}}}}};
    const LineChart chart = chartOf(doc);
    ASSERT_EQ(chart.series.size(), 2u);
    // The perfect curve is the one-worker median times the workers, 1000 * 4, whatever was
    // measured at 4.
    EXPECT_DOUBLE_EQ(chart.series[1].points[1].y, 4000) << "four times the single worker";
    EXPECT_TRUE(chart.series[1].dashed);
    EXPECT_THROW(chartOf(head("benchmark")), std::runtime_error) << "one phase has no curve";
    json old = doc;
    old["schemaVersion"] = kResultSchemaVersion + 1;
    EXPECT_THROW(chartOf(old), std::runtime_error);
}

}  // namespace
}  // namespace quarn::cli
