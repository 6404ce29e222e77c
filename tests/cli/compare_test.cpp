/*
 * Feeds small result documents, built in memory, through reading and comparing, and checks the
 * ratio, interval, verdict, listed differences and refusals that come out. Both documents are read
 * before they are compared, so a document that is unusable alone fails in readResultDocument, and
 * a pair that does not belong together fails in compareDocuments; both throw CompareError. The
 * results are then checked as fields, as text and as JSON.
 */
#include "cli/compare.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/json_document.h"

namespace quarn::cli {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Everything but the arguments is fixed, so two documents differ just where a test says so. Each
// score becomes one run of phase main, numbered from 1.
json document(const std::vector<double>& scores, const std::string& instructionSet = "avx2",
              int version = kResultSchemaVersion, const std::string& picture = "abc") {
    // An explicit array, because a default json value is null: with no scores, "runs" must still
    // be an empty list.
    json runs = json::array();
    int number = 0;
    for (const double s : scores)
        runs.push_back({{"phase", "main"}, {"run", ++number}, {"score", s}});
    return {{"schemaVersion", version},
            {"mode", "benchmark"},
            {"tool", {{"name", "quarn"}, {"version", "0.1.0"}}},
            {"library", {{"version", "0.1.0"}, {"instructionSet", instructionSet}}},
            {"machine", {{"processor", "X"}}},
            {"conditions", {{"timestampUtc", "2026-12-24T00:00:00Z"}, {"loadAverage1", 0.5}}},
            {"runs", runs},
            {"picture", {{"expectedSha256", picture}}}};
}

std::vector<DocumentComparison> compare(const json& a, const json& b) {
    return compareDocuments({readResultDocument(a, "a.json"), readResultDocument(b, "b.json")});
}

// The ratio is exactly 1, so the interval has to contain 1 and the verdict must be "not
// significant".
TEST(Compare, ADocumentAgainstItselfIsNoSignificantDifference) {
    const json a = document({100, 102, 98, 101, 99});
    const auto c = compare(a, a);
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].phases.size(), 1u);
    const PhaseComparison& p = c[0].phases[0];
    EXPECT_DOUBLE_EQ(p.ratio, 1.0);
    EXPECT_LE(p.interval.low, 1.0);
    EXPECT_GE(p.interval.high, 1.0);
    EXPECT_FALSE(p.significant);
    EXPECT_TRUE(c[0].differences.empty()) << "the time of a run is no condition";
    EXPECT_THAT(comparisonText(c), HasSubstr("no significant difference"));
}

// The scores centre on 100 and 120, and the ratio is the second document over the first: 120 / 100
// = 1.2, told as 20.0 % faster. An interval wholly above 1 makes it significant.
TEST(Compare, ClearlyDifferentRunsGiveASignificantRatioInTheRightDirection) {
    const auto faster =
        compare(document({100, 102, 98, 101, 99}), document({121, 119, 120, 122, 118}, "sse2"));
    const PhaseComparison& p = faster[0].phases[0];
    EXPECT_DOUBLE_EQ(p.ratio, 1.2);
    EXPECT_GT(p.interval.low, 1.0);
    EXPECT_TRUE(p.significant);
    EXPECT_THAT(comparisonText(faster), HasSubstr("faster by 20.0 %"));
    ASSERT_EQ(faster[0].differences.size(), 1u);
    EXPECT_EQ(faster[0].differences[0].key, "library.instructionSet");
    EXPECT_EQ(faster[0].differences[0].other, "sse2");

    // The same scores swapped give about 0.83, so now the upper end must lie below 1.
    const auto slower =
        compare(document({121, 119, 120, 122, 118}), document({100, 102, 98, 101, 99}));
    EXPECT_TRUE(slower[0].phases[0].significant);
    EXPECT_LT(slower[0].phases[0].interval.high, 1.0);
    EXPECT_THAT(comparisonText(slower), HasSubstr("slower by"));
}

// 150 against 100 looks large, but one run shows no spread, so no verdict may be given.
TEST(Compare, OneRunEachIsTooFewToJudge) {
    const auto c = compare(document({100}), document({150}));
    EXPECT_FALSE(c[0].phases[0].enoughRuns);
    EXPECT_FALSE(c[0].phases[0].significant);
    EXPECT_THAT(comparisonText(c), HasSubstr("too few runs"));
}

TEST(Compare, RefusesDocumentsItCannotCompare) {
    EXPECT_THROW(
        readResultDocument(document({1, 2, 3}, "avx2", kResultSchemaVersion + 1), "new.json"),
        CompareError);
    json noVersion = document({1, 2, 3});
    noVersion.erase("schemaVersion");
    EXPECT_THROW(readResultDocument(noVersion, "old.json"), CompareError);
    json stress = document({1, 2, 3});
    stress["mode"] = "stress";
    EXPECT_THROW(readResultDocument(stress, "stress.json"), CompareError);
    EXPECT_THROW(readResultDocument(document({}), "empty.json"), CompareError);
    // Each document is readable alone; just the picture hashes, "abc" and "other", differ. A try
    // block instead of EXPECT_THROW lets the message be checked too.
    try {
        compare(document({1, 2, 3}), document({1, 2, 3}, "avx2", kResultSchemaVersion, "other"));
        ADD_FAILURE() << "documents of different workloads were compared";
    } catch (const CompareError& e) {
        EXPECT_THAT(e.what(), HasSubstr("another workload"));
    }
}

TEST(Compare, TheJsonFormNamesTheMethodAndEveryField) {
    const json out = comparisonJson(compare(document({100, 101, 99}), document({100, 101, 99})));
    EXPECT_EQ(out["mode"], "compare");
    EXPECT_THAT(out["method"].get<std::string>(), HasSubstr("bootstrap"));
    EXPECT_EQ(out["comparisons"][0]["phases"][0]["ratio"], 1.0);
    EXPECT_EQ(out["comparisons"][0]["phases"][0]["interval95"].size(), 2u);
}

}  // namespace
}  // namespace quarn::cli
