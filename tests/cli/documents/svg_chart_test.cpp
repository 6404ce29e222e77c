/*
 * Checks the path from a result document to a picture: chartOfText parses JSON text into a
 * LineChart or throws DocumentError, and svgChart writes that chart as SVG text. The first tests
 * feed niceTicks, xmlText and hand-built charts directly with extreme numbers and broken text. The
 * later ones start from the fields head() supplies, add runs or a summary, and pass the dumped
 * text through chartOfText, so parsing and field checks are exercised as well. What goes into the
 * SVG is judged by forbiddenInXml, a separate decoder, instead of by the escaping code itself.
 */
#include "cli/documents/svg_chart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <regex>

#include "cli/documents/chart_command.h"
#include "cli/documents/document_reader.h"
#include "cli/documents/json_document.h"
#include "tests/cli/documents/bad_documents.h"

namespace quarn::cli {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The third argument is a wanted count, not an exact one: 5 gives six ticks for 0 to 10, and 8
// gives four for 1 to 4.
TEST(SvgChart, TicksAreRoundNumbersInsideTheRange) {
    EXPECT_THAT(niceTicks(0, 10, 5), ElementsAre(0, 2, 4, 6, 8, 10));
    // The first tick is the first multiple of the step inside the range, here 5, not the low end
    // 3.
    EXPECT_THAT(niceTicks(3, 17, 3), ElementsAre(5, 10, 15));
    // ElementsAre compares exactly, and three steps of 0.1 give the double just above 0.3. The
    // last tick therefore lies a rounding error past the high end and must still be kept.
    EXPECT_THAT(niceTicks(0, 0.3, 3), ElementsAre(0, 0.1, 0.2, 0.30000000000000004));
    EXPECT_EQ(niceTicks(0, 90000, 6).front(), 0);
    EXPECT_EQ(niceTicks(0, 90000, 6)[1], 20000);
    // 3 / 8 is below one, so without the flag a fractional step would fit this range.
    EXPECT_THAT(niceTicks(1, 4, 8, true), ElementsAre(1, 2, 3, 4)) << "whole workers only";
}

// Ranges at the limits of the numbers' range and precision: the ticks stay few, finite, rising
// and inside the range, where the tick loop once never ended.
TEST(SvgChart, TicksAreBoundedInCountWhateverTheRange) {
    constexpr double kMax = std::numeric_limits<double>::max();
    // Each pair strains the arithmetic differently. Doubles near 1e16 are 2 apart, so adding a
    // step of 1 may not move a tick; kMax minus -kMax overflows to infinity; 5e-324 is the
    // smallest positive double, so dividing it can give 0; and 3 to 3 has no width at all.
    const struct {
        double low, high;
    } ranges[] = {{1e16, 1e16 + 2},  {0, kMax},
                  {-kMax, kMax},     {1e300, 1.0000000001e300},
                  {1, 1 + 1e-15},    {1e-320, 2e-320},
                  {-5e-324, 5e-324}, {0, 1e-300},
                  {-1e308, 1e308},   {3, 3}};
    for (const auto& r : ranges) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << r.low << " to " << r.high << (whole ? ", whole" : ""));
            const std::vector<double> ticks = niceTicks(r.low, r.high, 8, whole);
            // This holds for whole ticks too: 1e-320 to 2e-320 contains no whole number, yet a
            // tick is required.
            ASSERT_FALSE(ticks.empty());
            // A ceiling of 36 for a wanted count of 8: loose enough for rounding to a neat step,
            // tight enough to expose a runaway loop.
            EXPECT_LE(ticks.size(), 4u * 8 + 4);
            for (std::size_t i = 0; i < ticks.size(); ++i) {
                EXPECT_TRUE(std::isfinite(ticks[i]));
                // A billionth of the range. The ends are halved before subtracting because the
                // full width of -kMax to kMax would overflow and make the slack infinite, so that
                // the bounds would accept everything. For 3 to 3 it is 0.
                const double slack = (r.high / 2 - r.low / 2) * 2e-9;
                EXPECT_GE(ticks[i], r.low - slack);
                EXPECT_LE(ticks[i], r.high + slack);
                // Strictly greater, because a step lost to rounding would repeat the same tick.
                if (i > 0) {
                    EXPECT_GT(ticks[i], ticks[i - 1]);
                }
            }
        }
    }
}

// The first character of `text` that XML does not allow, or -1 when every one is allowed.
long forbiddenInXml(const std::string& text) {
    // Decodes one UTF-8 sequence per turn. The text must not end inside a sequence, since
    // continuation bytes are taken by count.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // A stray continuation byte, 0x80 to 0xBF, also gets length 2 here; the lead byte check
        // below rejects it.
        const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // The shift leaves just the payload bits of the lead byte. For E2 82 AC the length is 3
        // and the mask 0x0F, giving 2; the next bytes add six bits each, making 0x82 and then
        // 0x20AC.
        std::uint32_t c = length == 1 ? b : b & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        // The gaps between these ranges are the control characters, the surrogates D800 to DFFF,
        // and FFFE and FFFF.
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        // The lead byte is checked as well because a too long form can decode to an allowed
        // character: C0 AF gives 0x2F, a plain slash. The value returned may thus look harmless,
        // so callers compare with -1 only.
        if (!allowed || (b >= 0x80 && b < 0xC2) || b > 0xF4) return static_cast<long>(c);
        i += length;
    }
    return -1;
}

TEST(SvgChart, TextIsEscapedAndCharactersXmlForbidsAreReplaced) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // A well-formed character that XML forbids becomes one replacement, so the three bytes of
    // U+FFFE give one. Malformed input gives one per byte, so the three bytes of a surrogate give
    // three. The explicit length 8 keeps the text after the NUL, where a plain literal would end.
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"a & b <c> \"d\"", "a &amp; b &lt;c&gt; &quot;d&quot;"},
        {std::string("nul\0here", 8), "nul" + r + "here"},
        {"\x01\x08\x0B\x0C\x1F", r + r + r + r + r},
        {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
        {"\xEF\xBF\xBE \xEF\xBF\xBF", r + " " + r},          // U+FFFE, U+FFFF
        {"\xED\xA0\x80", r + r + r},                         // a surrogate
        {"\xC0\xAF \xE0\x80\xAF", r + r + " " + r + r + r},  // too long forms
        {"\xFF\xFE cut \xE2\x82", r + r + " cut " + r + r},  // no UTF-8
        {"\xF4\x90\x80\x80", r + r + r + r},                 // beyond U+10FFFF
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 " + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmlText(c.text), c.escaped) << c.text;
        EXPECT_EQ(forbiddenInXml(xmlText(c.text)), -1) << c.text;
    }
    // Every text of the chart goes through it.
    LineChart chart;
    // Length 7 counts the leading NUL, five letters and the final control character.
    chart.title = std::string("\0title\x01", 7);
    chart.xLabel = "x\x02";
    chart.yLabel = "y\xEF\xBF\xBE";
    chart.series.push_back({"s\x1B", {{1, 2}, {2, 3}}, "#000000", false, true});
    // 0x7F is allowed in XML, while 0xFF can't occur in UTF-8, so only the second has to be
    // replaced.
    chart.marks.push_back({{1, 2}, "note\x7F\xFF"});
    EXPECT_EQ(forbiddenInXml(svgChart(chart)), -1);
}

// Every coordinate a chart writes is a finite number, whatever finite values it draws.
TEST(SvgChart, ExtremeValuesGiveFiniteCoordinates) {
    constexpr double kMax = std::numeric_limits<double>::max();
    // Includes spans too wide for a double, single points and equal x values, where scaling would
    // divide by a zero width, and differences near the smallest double.
    const std::vector<std::vector<ChartPoint>> sets = {
        {{-1e308, 1}, {1, 2}},
        {{1.7e308, 1}, {1.7e308, 2}},
        {{-kMax, -kMax}, {kMax, kMax}},
        {{0, 5e-324}, {5e-324, 0}},
        {{1e16, 100}, {1e16 + 2, 190}},
        {{kMax, kMax}},
        {{-kMax, 0}},
        {{3, 3}},
        {{0, 0}, {1e-310, 1e-310}},
    };
    const std::regex number("-?[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)?");
    for (const auto& points : sets) {
        LineChart chart;
        // Single letters, so that the searches for "nan" and "inf" below can't match a label.
        chart.title = chart.xLabel = chart.yLabel = "t";
        chart.series.push_back({"s", points, "#000000", false, true});
        // The mark sits on the last point, which puts the coordinates of marks under the same
        // checks.
        chart.marks.push_back({points.back(), "n"});
        for (const bool whole : {false, true}) {
            chart.xWhole = whole;
            const std::string svg = svgChart(chart);
            SCOPED_TRACE(testing::Message() << points.front().x << ", " << points.front().y);
            EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
            EXPECT_EQ(svg.find("inf"), std::string::npos) << svg;
            // Every coordinate is a number on the picture.
            const std::regex coordinate(R"re( (?:x|y|x1|y1|x2|y2|cx|cy)="([^"]*)")re");
            // Only these attributes are held to the picture's bounds; numbers elsewhere are
            // covered by the two searches above alone.
            for (std::sregex_iterator m(svg.begin(), svg.end(), coordinate), end; m != end; ++m) {
                // Stops the test before std::stod, which throws on text that is no number.
                ASSERT_TRUE(std::regex_match((*m)[1].str(), number)) << (*m)[0];
                EXPECT_GE(std::stod((*m)[1].str()), 0.0) << (*m)[0];
                EXPECT_LE(std::stod((*m)[1].str()), 800.0) << (*m)[0];
            }
        }
    }
}

// The fields both kinds of document share; a test adds "runs" or "summary". The processor name
// holds characters that must be escaped in the SVG.
json head(const char* mode) {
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
    const LineChart chart = chartOfText(doc.dump(), "stress.json");
    ASSERT_EQ(chart.series.size(), 1u);
    EXPECT_EQ(chart.series[0].points.size(), 2u);
    // Without endSeconds the wall times are summed: 2.0 + 2.5.
    EXPECT_DOUBLE_EQ(chart.series[0].points[1].x, 4.5) << "runs end at the elapsed time";
    ASSERT_EQ(chart.marks.size(), 1u);
    // Processors are listed in ascending order, although the rows name 5 first.
    EXPECT_EQ(chart.marks[0].note, "wrong: processors 2, 5");
    const std::string svg = svgChart(chart);
    EXPECT_THAT(svg, HasSubstr("quarn stability test - Test &lt;CPU&gt; &amp; Co - 2026-12-24"));
    EXPECT_THAT(svg, HasSubstr("elapsed time (s)"));
}

// The runs of a stability test overlap: each stands where it ended in the test, not at the
// sum of the wall times before it, which runs past the end of the test. A document that does
// not record the ends falls back to that sum.
TEST(SvgChart, TheStabilityTestPlacesEachRunAtItsRealElapsedTime) {
    json doc = head("stress");
    doc["runs"] = json::array();
    // Runs of 1.2 s that end one second apart, so the recorded ends and the summed times differ.
    for (int run = 1; run <= 4; ++run) {
        doc["runs"].push_back({{"run", run},
                               {"score", 1000},
                               {"wallSeconds", 1.2},
                               {"endSeconds", 1.0 * run},
                               {"wrongRowCount", run == 3 ? 1 : 0}});
    }
    const LineChart chart = chartOfText(doc.dump(), "stress.json");
    ASSERT_EQ(chart.series.at(0).points.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(chart.series[0].points[i].x, 1.0 + static_cast<double>(i));
    }
    ASSERT_EQ(chart.marks.size(), 1u);
    EXPECT_DOUBLE_EQ(chart.marks[0].at.x, 3.0) << "the wrong run is marked where it ended";
    for (json& run : doc["runs"]) run.erase("endSeconds");
    // The fallback sum: four times 1.2.
    EXPECT_DOUBLE_EQ(chartOfText(doc.dump(), "old.json").series.at(0).points[3].x, 4.8);
    doc["runs"][0]["endSeconds"] = -1;
    EXPECT_THROW(chartOfText(doc.dump(), "bad.json"), DocumentError);
}

TEST(SvgChart, AScalingRunAgainstPerfectScaling) {
    json doc = head("benchmark");
    doc["summary"] = {{{"phase", "single"}, {"workers", 1}, {"score", {{"median", 1000}}}},
                      {{"phase", "multi"}, {"workers", 4}, {"score", {{"median", 3600}}}}};
    const LineChart chart = chartOfText(doc.dump(), "scaling.json");
    ASSERT_EQ(chart.series.size(), 2u);
    // The perfect line is the single worker's score times the worker count, 4 x 1000, against 3600
    // measured.
    EXPECT_DOUBLE_EQ(chart.series[1].points[1].y, 4000) << "four times the single worker";
    EXPECT_TRUE(chart.series[1].dashed);
    EXPECT_THROW(chartOfText(head("benchmark").dump(), "one.json"), DocumentError)
        << "one phase has no curve";
    // The document is otherwise one that charts, so the version alone causes the refusal.
    json old = doc;
    old["schemaVersion"] = kNewestReadableSchemaVersion + 1;
    EXPECT_THROW(chartOfText(old.dump(), "new.json"), DocumentError);
}

// A phase that a failed run never reached has no score: null, or 0 in older documents with a
// run count of 0. It is not drawn as a measured point.
TEST(SvgChart, APhaseWithoutRunsIsNotDrawn) {
    json doc = head("benchmark");
    doc["summary"] = {
        {{"phase", "curve-1"}, {"workers", 1}, {"runs", 3}, {"score", {{"median", 1000}}}},
        {{"phase", "curve-2"}, {"workers", 2}, {"runs", 3}, {"score", {{"median", 1900}}}},
        {{"phase", "curve-3"}, {"workers", 3}, {"runs", 0}, {"score", {{"median", 0.0}}}},
        {{"phase", "curve-4"}, {"workers", 4}, {"runs", 0}, {"score", nullptr}}};
    const LineChart chart = chartOfText(doc.dump(), "curve.json");
    ASSERT_EQ(chart.series[0].points.size(), 2u);
    EXPECT_EQ(chart.series[0].points.back().x, 2);
    // Removes curve-2, leaving curve-1 as the only phase with runs.
    doc["summary"].erase(1);
    EXPECT_THROW(chartOfText(doc.dump(), "curve.json"), DocumentError)
        << "one measured phase is no curve";
}

// A field of the wrong type, or a value no run can have, is bad input naming the file and
// the field; so is what no document can hold, exactly as for compare.
TEST(SvgChart, BadDocumentsAreRefusedNamingTheFileAndTheField) {
    // Starts from a valid document with one run and applies one change, so the reported error can
    // be traced to that change.
    const auto stress = [](const std::function<void(json&)>& change) {
        json doc = head("stress");
        doc["runs"] = {{{"score", 1000}, {"wallSeconds", 2.0}, {"wrongRowCount", 0}}};
        return edited(doc, change);
    };
    // Each message is matched as a part of the error text. The deeply nested cases have balanced
    // brackets, so depth is their only fault.
    const BadDocument cases[] = {
        {stress([](json& d) { d["runs"][0]["score"] = "1000"; }),
         "c.json: runs[0].score: a number was expected, not a string"},
        {stress([](json& d) { d["runs"][0].erase("wallSeconds"); }),
         "c.json: runs[0]: the field \"wallSeconds\" is missing"},
        {stress([](json& d) { d["runs"][0]["wallSeconds"] = -1e308; }),
         "runs[0].wallSeconds: a time of 0 or more was expected"},
        {stress([](json& d) {
             // Each time fits a double alone, but 3.4e308 is past the maximum of about 1.8e308, so
             // the second run is the one named.
             d["runs"].push_back(d["runs"][0]);
             d["runs"][0]["wallSeconds"] = 1.7e308;
             d["runs"][1]["wallSeconds"] = 1.7e308;
         }),
         "runs[1].wallSeconds: the runs' times add up beyond the range"},
        {stress([](json& d) { d["runs"][0]["wrongRowCount"] = 1.5; }),
         "runs[0].wrongRowCount: a whole number was expected"},
        {stress([](json& d) {
             // The count agrees with the single row added, leaving the processor's type as the
             // only error.
             d["runs"][0]["wrongRowCount"] = 1;
             d["runs"][0]["wrongRows"] = {{{"processor", "3"}}};
         }),
         "runs[0].wrongRows[0].processor: a whole number was expected, not a string"},
        {stress([](json& d) { d["machine"] = "X"; }), "c.json: machine: an object was expected"},
        {stress([](json& d) { d["machine"]["processor"] = 7; }),
         "machine.processor: a string was expected"},
        {stress([](json& d) { d["mode"] = "list-cpus"; }),
         "a document of mode \"list-cpus\" has no chart"},
        {stress([](json& d) { d["runs"] = json::array(); }), "no completed run to chart"},
        {stress([](json& d) {
             d["mode"] = "benchmark";
             d["summary"] = {{{"workers", 0}, {"score", {{"median", 1}}}}};
         }),
         "summary[0].workers: a count of 1 or more was expected"},
        {stress([](json& d) {
             d["mode"] = "benchmark";
             d["summary"] = {{{"workers", 2}, {"score", {{"median", "1"}}}}};
         }),
         "summary[0].score.median: a number was expected"},
        {stress([](json& d) {
             d["mode"] = "benchmark";
             // One brace level fewer than above makes this an object, not an array holding one.
             d["summary"] = {{"workers", 2}};
         }),
         "summary: an array was expected"},
        {"{\"schemaVersion\": 1, \"mode\": \"stress\", \"machine\": " + std::string(100000, '[') +
             std::string(100000, ']') + "}",
         "c.json: machine: nested more than 64 levels deep"},
        {"{\"schemaVersion\": 1, \"mode\": \"stress\", \"runs\": " + std::string(100000, '[') +
             std::string(100000, ']') + "}",
         "nested more than 64 levels deep"},
        {stress([](json&) {}) + std::string("\0garbage", 8), "c.json: a NUL byte"},
        {stress([](json&) {}) + "}", "c.json: not JSON"},
    };
    for (const auto& c : cases) {
        // Stays in place when nothing is thrown, so an accepted bad document fails the match with
        // a readable text.
        std::string message = "(no error)";
        try {
            chartOfText(c.text, "c.json");
        } catch (const DocumentError& e) {
            message = e.what();
        }
        // Cut to 300 characters because the nested cases are over 200000 long.
        EXPECT_THAT(message, HasSubstr(c.message)) << c.text.substr(0, 300);
    }
}

}  // namespace
}  // namespace quarn::cli
