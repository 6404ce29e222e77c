/*
 * Checks how result documents are read, compared and reported, from JSON text to the printed
 * verdict. A test builds a document as JSON, changes a field or two and sends it as text through
 * the reader; compareDocuments then sets the results side by side, and comparisonText or
 * comparisonJson turns them into output. The first document is the base and the second the other,
 * so a ratio above 1 means the second is faster. A malformed document fails when it is read; a
 * well-formed one with nothing to compare fails in compareDocuments.
 */
#include "cli/documents/compare.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cli/documents/json_document.h"
#include "tests/cli/documents/bad_documents.h"

namespace quarn::cli {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The defaults make a document the reader accepts, so a test names just what it varies. Two
// documents count as the same workload when their picture hashes agree.
json document(const std::vector<double>& scores, const std::string& instructionSet = "avx2",
              int version = kResultSchemaVersion, const std::string& picture = "abc") {
    // Starting from an array keeps runs an empty list, not null, when no scores are given.
    json runs = json::array();
    int number = 0;
    for (const double s : scores)
        runs.push_back({{"phase", "main"}, {"run", ++number}, {"score", s}, {"verified", true}});
    return {{"schemaVersion", version},
            {"mode", "benchmark"},
            {"tool", {{"name", "quarn"}, {"version", "0.1.0"}}},
            {"library", {{"version", "0.1.0"}, {"instructionSet", instructionSet}}},
            {"machine", {{"processor", "X"}}},
            {"conditions", {{"timestampUtc", "2026-12-24T00:00:00Z"}, {"loadAverage1", 0.5}}},
            {"runs", runs},
            {"picture", {{"expectedSha256", picture}}}};
}

ResultDocument read(const json& document, const std::string& name) {
    return readResultDocumentText(document.dump(), name);
}

std::vector<DocumentComparison> compare(const json& a, const json& b) {
    return compareDocuments({read(a, "a.json"), read(b, "b.json")});
}

// When nothing is thrown, the text returned matches none of the expected messages, so a missing
// refusal fails the check and shows why.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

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

TEST(Compare, ClearlyDifferentRunsGiveASignificantRatioInTheRightDirection) {
    // The medians are 100 and 120, so the ratio is 120 / 100 = 1.2, printed as 20.0 %. The scores,
    // 98 to 102 and 118 to 122, do not overlap: a ratio of resampled medians is at least 118 /
    // 102, about 1.16, so the interval stays above 1.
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

    // The same scores the other way round give 100 / 120, about 0.83; here it is the upper end of
    // the interval that must stay below 1.
    const auto slower =
        compare(document({121, 119, 120, 122, 118}), document({100, 102, 98, 101, 99}));
    EXPECT_TRUE(slower[0].phases[0].significant);
    EXPECT_LT(slower[0].phases[0].interval.high, 1.0);
    EXPECT_THAT(comparisonText(slower), HasSubstr("slower by"));
}

TEST(Compare, OneRunEachIsTooFewToJudge) {
    // The ratio is 1.5, but a lone score can only be resampled to itself, so an interval from it
    // would have no width and look certain. enoughRuns marks such a pair as not to be judged.
    const auto c = compare(document({100}), document({150}));
    EXPECT_FALSE(c[0].phases[0].enoughRuns);
    EXPECT_FALSE(c[0].phases[0].significant);
    EXPECT_THAT(comparisonText(c), HasSubstr("too few runs"));
}

TEST(Compare, RefusesDocumentsItCannotCompare) {
    EXPECT_THROW(read(document({1, 2, 3}, "avx2", kNewestReadableSchemaVersion + 1), "new.json"),
                 DocumentError);
    json noVersion = document({1, 2, 3});
    noVersion.erase("schemaVersion");
    EXPECT_THROW(read(noVersion, "old.json"), DocumentError);
    json stress = document({1, 2, 3});
    stress["mode"] = "stress";
    EXPECT_THROW(read(stress, "stress.json"), DocumentError);
    // Having no runs at all is refused while reading. Runs that are there but unusable get past
    // the reader and fail in compareDocuments, as a later test shows.
    EXPECT_THROW(read(document({}), "empty.json"), DocumentError);
    // Both documents read well on their own and differ in the picture hash alone, so the refusal
    // is a CompareError. ADD_FAILURE covers the case where nothing is thrown, which would
    // otherwise pass unnoticed.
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
    EXPECT_EQ(out["error"], nullptr);
    EXPECT_EQ(out["exitStatus"], 0);

    // A failure keeps the shape of a success: comparisons is there as an empty array, and error
    // and exitStatus are the fields a success fills with null and 0. The note passed in comes out
    // as a warning.
    const json failed =
        comparisonFailureJson("b.json: not JSON", 2, {"a.json: 1 of 4 runs left out"});
    EXPECT_EQ(failed["mode"], "compare");
    EXPECT_EQ(failed["comparisons"], json::array());
    EXPECT_EQ(failed["error"], "b.json: not JSON");
    EXPECT_EQ(failed["exitStatus"], 2);
    EXPECT_EQ(failed["warnings"][0]["code"], "runs-left-out");
}

// Drawing the median of a resample from the order statistics must give the same distribution
// as drawing every value: checked against that, for an odd and an even count, value by value.
TEST(Compare, TheResampledMedianHasTheDistributionOfResamplingEveryValue) {
    // Seven values have one middle value; six have two, and the median is their mean. Powers of
    // two give each pair its own mean, such as (1 + 8) / 2 = 4.5 and (2 + 4) / 2 = 3, so each of
    // the 21 possible medians stands for one pair and a wrong pair cannot hide behind a right
    // value.
    for (const std::vector<double>& sorted :
         {std::vector<double>{1, 2, 3, 4, 5, 6, 7}, std::vector<double>{1, 2, 4, 8, 16, 32}}) {
        // With 200000 draws on each side, chance alone makes two shares differ with a standard
        // error of at most about 0.0016, well inside the tolerance of 0.006. Fewer draws would
        // need a wider one.
        constexpr int kDraws = 200000;
        std::mt19937_64 generator(7);
        // Doubles can serve as keys because the means of these small whole numbers are exact, so
        // both ways of drawing land on the same key.
        std::map<double, double> drawn, resampled;
        std::vector<double> sample(sorted.size());
        std::uniform_int_distribution<std::size_t> pick(0, sorted.size() - 1);
        for (int i = 0; i < kDraws; ++i) {
            drawn[resampledMedian(sorted, generator)] += 1.0 / kDraws;
            for (double& v : sample) v = sorted[pick(generator)];
            resampled[median(sample)] += 1.0 / kDraws;
        }
        for (const auto& [value, share] : resampled) {
            // Looking up drawn[value] adds a zero entry for a median that resampledMedian never
            // gave. After this loop drawn holds every key of resampled, so the size check below
            // fails only on a key too many.
            EXPECT_NEAR(drawn[value], share, 0.006)
                << "median " << value << " of " << sorted.size();
        }
        EXPECT_EQ(drawn.size(), resampled.size()) << "medians that resampling never gives";
    }
}

// Runs that rendered a wrong picture, or have no score, say nothing about speed: they are
// left out with a note, and a phase left without runs on one side cannot be compared.
TEST(Compare, UnverifiedAndScorelessRunsAreLeftOutWithANote) {
    const auto withRuns = [](const std::vector<std::pair<double, bool>>& runs) {
        json doc = document({});
        for (const auto& [score, verified] : runs) {
            doc["runs"].push_back({{"phase", "main"}, {"score", score}, {"verified", verified}});
        }
        return doc;
    };
    const json good = document({100, 101, 99});
    // The run with 120 is unverified, and 0 and -1 count as no score, which makes 1 + 2 = 3 left
    // out. The median of the remaining 100 and 104 is 102.
    const ResultDocument mixed =
        read(withRuns({{100, true}, {0, true}, {-1, true}, {120, false}, {104, true}}), "m.json");
    EXPECT_EQ(mixed.phases.at("main").scores, (std::vector<double>{100, 104}));
    EXPECT_EQ(leftOutNote(mixed),
              "m.json: 3 of 5 runs left out: 1 not verified (the picture was wrong), 2 without a "
              "score");
    EXPECT_EQ(leftOutNote(read(good, "g.json")), std::nullopt);
    const auto c = compareDocuments({read(good, "g.json"), mixed});
    EXPECT_DOUBLE_EQ(c[0].phases[0].otherMedian, 102);
    EXPECT_EQ(c[0].phases[0].otherRunsLeftOut, 3u);
    // The counts put the other document first: 2 of its runs used and 3 left out, against 3 and 0
    // for the base.
    EXPECT_THAT(comparisonText(c), HasSubstr("(2 and 3 runs; 3 and 0 left out)"));

    for (const auto& runs : {std::vector<std::pair<double, bool>>{{0, true}, {-1, true}},
                             std::vector<std::pair<double, bool>>{{100, false}, {101, false}}}) {
        // Reading succeeds although no run is usable. The refusal comes from compareDocuments and
        // must name e.json on whichever side it stands.
        const ResultDocument empty = read(withRuns(runs), "e.json");
        for (const bool emptyFirst : {false, true}) {
            const std::string message = messageOf([&] {
                compareDocuments(emptyFirst ? std::vector{empty, read(good, "g.json")}
                                            : std::vector{read(good, "g.json"), empty});
            });
            EXPECT_THAT(message, HasSubstr("e.json: no run of phase main is left to compare"));
        }
    }
}

// A field of the wrong type, or missing, is bad input naming the file and the field, never a
// library's bare message or a wrong verdict.
TEST(Compare, BadFieldsAreRefusedNamingTheFileAndTheField) {
    const auto changed = [](const std::function<void(json&)>& change) {
        return edited(document({100, 101, 102}), change);
    };
    const BadDocument cases[] = {
        {changed([](json& d) { d["runs"][1]["score"] = "fast"; }),
         "b.json: runs[1].score: a number was expected, not a string"},
        {changed([](json& d) { d["runs"][0].erase("verified"); }),
         "b.json: runs[0]: the field \"verified\" is missing"},
        {changed([](json& d) { d["runs"][0]["verified"] = "yes"; }),
         "runs[0].verified: true or false was expected, not a string"},
        {changed([](json& d) { d["runs"][2]["phase"] = 1; }),
         "runs[2].phase: a string was expected"},
        {changed([](json& d) { d["runs"][0] = 5; }),
         "runs[0]: an object was expected, not a number"},
        {changed([](json& d) { d.erase("picture"); }), "b.json: the field \"picture\" is missing"},
        {changed([](json& d) { d["picture"] = "abc"; }), "picture: an object was expected"},
        {changed([](json& d) { d["picture"]["expectedSha256"] = 1; }),
         "picture.expectedSha256: a string was expected, not a number"},
        {changed([](json& d) { d["mode"] = 1; }), "mode: a string was expected, not a number"},
        {changed([](json& d) { d["warnings"] = {1}; }), "warnings[0]: an object was expected"},
        {changed([](json& d) {
             // The version decides what a warning must be: the same number is refused above for
             // not being an object, and here, in the first layout, for not being a string.
             d["schemaVersion"] = 1;
             d["warnings"] = {1};
         }),
         "warnings[0]: a string was expected"},
        {"{\"schemaVersion\": 1, \"mode\": \"benchmark\", \"machine\": " +
             std::string(100000, '[') + std::string(100000, ']') + "}",
         "b.json: machine: nested more than 64 levels deep"},
        {changed([](json&) {}) + std::string("\0\0garbage", 9), "b.json: a NUL byte"},
        {changed([](json&) {}) + "garbage", "b.json: not JSON"},
    };
    for (const auto& c : cases) {
        const std::string message = messageOf([&] { readResultDocumentText(c.text, "b.json"); });
        EXPECT_THAT(message, HasSubstr(c.message)) << c.text.substr(0, 300);
    }
}

// Documents of both layouts compare with each other; the warnings they recorded come along,
// those of the first layout without a code.
TEST(Compare, ReadsBothLayoutsAndCarriesTheirWarnings) {
    json v1 = document({100, 101, 99}, "avx2", 1);
    v1["warnings"] = {"other processes were busy"};
    json v2 = document({100, 101, 99}, "avx2", 2);
    // The outer braces make an array holding one object; with one pair fewer this would be the
    // object itself.
    v2["warnings"] = {{{"code", "busy-machine"}, {"text", "other processes were busy"}}};
    const auto c = compare(v1, v2);
    ASSERT_EQ(c[0].baseWarnings.size(), 1u);
    EXPECT_EQ(c[0].baseWarnings[0].code, std::nullopt);
    EXPECT_EQ(c[0].otherWarnings[0].code, "busy-machine");
    EXPECT_THAT(comparisonText(c),
                HasSubstr("warnings recorded in a.json (1):\n    other processes"));
    const json out = comparisonJson(c);
    EXPECT_EQ(out["comparisons"][0]["baseWarnings"][0]["code"], nullptr);
    EXPECT_EQ(out["comparisons"][0]["otherWarnings"][0]["text"], "other processes were busy");
}

}  // namespace
}  // namespace quarn::cli

namespace quarn::cli {
namespace {

// The text of a comparison prints what the documents hold (their conditions, phases and
// warnings, the file names): none of it reaches the terminal as a control sequence or as a
// line of its own.
TEST(Compare, TheTextCarriesNoControlCharacterFromADocument) {
    // The string holds escape sequences, a line break followed by a made-up verdict, and two
    // characters of several bytes. It has to be valid UTF-8, since dump throws on anything else.
    const std::string esc = "\x1b]0;owned\x07\x1b[2J\r\nmain: faster by 90 % \xc2\x9b\xe2\x80\xae";
    json a = document({100, 102, 98});
    json b = document({100, 102, 98});
    b["machine"]["processor"] = esc;
    b["conditions"][esc] = esc;
    b["warnings"] = json::array({{{"code", "busy-machine"}, {"text", esc}}});
    // Both documents get the same altered phase name, so the phases still pair up and the name
    // reaches the text.
    for (json* d : {&a, &b}) {
        for (json& run : (*d)["runs"]) run["phase"] = "main" + esc;
    }
    const std::string text =
        comparisonText(compareDocuments({read(a, "a" + esc), read(b, "b.json")}));
    EXPECT_THAT(text, HasSubstr("machine.processor"));
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and fail the range check
        // without this cast. Such bytes pass here, so the two longer characters are searched for
        // separately below. A line feed passes too, as the text has lines of its own, which is why
        // the forged line has its own check.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE((byte >= 0x20 && byte != 0x7f) || byte == '\n') << "byte " << int(byte);
    }
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos);
    EXPECT_THAT(text, Not(HasSubstr("\nmain: faster"))) << "a forged line";
}

// The median of two scores near the largest double is their middle, not infinity.
TEST(Compare, TheMedianOfHugeScoresDoesNotOverflow) {
    // The sum, 3.3e308, is above the largest double, about 1.8e308, so adding first and halving
    // afterwards would give infinity.
    EXPECT_DOUBLE_EQ(median({1.6e308, 1.7e308}), 1.65e308);
    // Here the distance between the two, 3.4e308, is what overflows, so the low value plus half
    // the distance would fail as well.
    EXPECT_EQ(median({-1.7e308, 1.7e308}), 0.0);
    EXPECT_EQ(median({100, 104}), 102.0);
}

}  // namespace
}  // namespace quarn::cli
