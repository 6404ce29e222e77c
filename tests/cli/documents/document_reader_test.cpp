/*
 * Exercises the reader that turns JSON text into the few values a caller asked for, and the typed
 * access to them afterwards. A DocumentPlan says which fields are kept and which arrays are handed
 * over element by element; readDocumentText and readDocumentFile follow it and return the kept
 * part. DocumentObject, readSchemaVersion and readWarnings then take fields out by type. A refusal
 * is a DocumentError naming the document and, where there is one, the place, and the tests check
 * these messages. Some callbacks write to variables of the test, which must outlive the read.
 */
#include "cli/documents/document_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/testkit/test_folder.h"

namespace quarn::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Only a DocumentError becomes text. An exception of another type, such as one of the JSON
// library's own, passes through and fails the test, so these checks cover the type as well as the
// message.
std::string messageOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const DocumentError& e) {
        return e.what();
    }
    return "(read without an error)";
}

TEST(DocumentReader, KeepsWhatThePlanAsksForAndStreamsArraysElementByElement) {
    const std::string text = R"({
        "schemaVersion": 2, "mode": "benchmark", "extra": {"big": [1, 2, 3]},
        "machine": {"processor": "X", "logicalProcessors": 8},
        "runs": [{"phase": "main", "score": 10, "workers": [{"thread": 0}]},
                 {"phase": "main", "score": 11, "workers": []}],
        "conditions": null})";
    std::vector<std::pair<json, std::string>> elements;
    // A dotted path keeps one field of an object and drops its neighbours, here logicalProcessors.
    // The list given to stream does the same within each element: score stays, phase and workers
    // go.
    DocumentPlan plan;
    plan.keep("schemaVersion")
        .keep("machine.processor")
        .keep("conditions")
        .stream("runs", {"score"}, [&](const json& element, const std::string& where) {
            elements.push_back({element, where});
        });
    const json kept = readDocumentText(text, "doc.json", plan);
    // conditions stays as null because the text has it, while runs is left as an empty array
    // because its elements went to the callback.
    EXPECT_EQ(kept, json::parse(R"({"schemaVersion": 2, "machine": {"processor": "X"},
                                    "conditions": null, "runs": []})"));
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].first, json::parse(R"({"score": 10})")) << "only the fields asked for";
    EXPECT_EQ(elements[1].second, "runs[1]");
}

// The limits that keep a hostile document from exhausting the stack, the memory or the
// patience of a reader, and the text that is no JSON document at all: each the same error
// whatever the plan.
TEST(DocumentReader, RefusesWhatNoResultDocumentHoldsNamingTheFileAndThePlace) {
    // The brackets balance, so their depth is the only thing wrong with this text.
    const std::string deep =
        "{\"machine\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    // A NUL is placed by an offset from 0, a parse error by a column from 1. The first object is
    // 21 characters long, so a NUL right after it is at byte 21, while a second object after one
    // space opens at column 23. The text with the NUL needs an explicit length, as a string made
    // from a bare literal would end there.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {deep, "doc.json: machine: nested"},
        {deep, "nested more than 64 levels deep"},
        {std::string("{\"mode\": \"benchmark\"}\0garbage", 30), "a NUL byte at byte 21"},
        {"{\"mode\": \"benchmark\"} {\"mode\": 1}", "not JSON: parse error at line 1, column 23"},
        {"{\"mode\": \"benchmark\"", "not JSON"},
        {"", "not JSON"},
        {"[1, 2]", "a JSON object was expected"},
        {"\"text\"", "a JSON object was expected"},
        {"{\"runs\": [{\"score\": 1e400}]}", "runs[0].score: the number 1e400 is beyond the range"},
        {"{\"skipped\": -1e999}", "skipped: the number -1e999 is beyond the range"},
        {"{\"mode\": \"a\", \"mode\": \"b\"}", "mode: the field appears twice"},
        {"{\"runs\": [], \"runs\": []}", "runs: the field appears twice"},
        {"{\"runs\": {\"score\": 1}}", "runs: an array was expected"},
        {"{\"runs\": 3}", "runs: an array was expected"},
    };
    // The cases meet a field that is kept, one that is streamed and one that is skipped. The
    // callback does nothing, since only the refusal counts.
    DocumentPlan plan;
    plan.keep("mode").keep("machine").stream("runs", {"score"},
                                             [](const json&, const std::string&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const std::string message = messageOf([&] { readDocumentText(c.text, "doc.json", plan); });
        EXPECT_THAT(message, StartsWith("doc.json")) << message;
        EXPECT_THAT(message, HasSubstr(c.message)) << message;
    }
    // Deep nesting in a part nobody reads is refused all the same; far less is no problem.
    EXPECT_THAT(messageOf([&] {
                    readDocumentText(
                        "{\"other\": " + std::string(70, '[') + std::string(70, ']') + "}",
                        "doc.json", plan);
                }),
                HasSubstr("nested more than 64"));
    // The 60 arrays inside the document's own object make 61 levels, still under the limit of 64.
    EXPECT_NO_THROW(readDocumentText(
        "{\"machine\": " + std::string(60, '[') + std::string(60, ']') + "}", "doc.json", plan));
}

TEST(DocumentReader, BoundsTheValuesKeptButNotTheElementsStreamed) {
    DocumentPlan plan;
    std::size_t elements = 0;
    plan.keep("machine").stream("runs", {}, [&](const json&, const std::string&) { ++elements; });
    const auto manyIn = [](const std::string& field) {
        std::string text = "{\"" + field + "\": [1";
        // One value is already in the text and the loop adds kMaxKeptValues + 9 more, which makes
        // kMaxKeptValues + 10, or 1000010.
        for (std::size_t i = 1; i < kMaxKeptValues + 10; ++i) text += ",1";
        return text + "]}";
    };
    // Both texts hold an array of the same length, streamed here and kept below. The limit
    // therefore counts the values that stay in memory, not those that pass through.
    EXPECT_NO_THROW(readDocumentText(manyIn("runs"), "doc.json", plan));
    EXPECT_EQ(elements, kMaxKeptValues + 10) << "each element is let go once it is read";
    EXPECT_THAT(messageOf([&] { readDocumentText(manyIn("machine"), "doc.json", plan); }),
                HasSubstr("more than 1000000 values"));
}

// What an element reader throws waits until the whole text is read: an error of the text
// itself, then the plan's check (the version, the mode), come first.
TEST(DocumentReader, AnElementsErrorComesAfterTheTextAndThePlansCheck) {
    // Each text below has runs before schemaVersion, so the element's error arises before the
    // version is known and has to be held back.
    DocumentPlan plan;
    plan.keep("schemaVersion")
        .stream("runs", {},
                [](const json&, const std::string& where) {
                    throw DocumentError("doc.json: " + where + ": bad run");
                })
        .checkFirst(
            [](const json& kept) { readSchemaVersion(DocumentObject(kept, "doc.json", "")); });
    EXPECT_THAT(messageOf([&] {
                    readDocumentText(R"({"runs": [1], "schemaVersion": 1})", "doc.json", plan);
                }),
                HasSubstr("runs[0]: bad run"));
    // The unknown version outranks the bad run, which may look bad only because its layout is
    // another one.
    EXPECT_THAT(messageOf([&] {
                    readDocumentText(R"({"runs": [1], "schemaVersion": 3})", "doc.json", plan);
                }),
                HasSubstr("schema version 3 is unknown here"));
    // The stray x follows the complete object, so the reader has to go on to the very end before
    // it may report the run.
    EXPECT_THAT(messageOf([&] {
                    readDocumentText(R"({"runs": [1], "schemaVersion": 1} x)", "doc.json", plan);
                }),
                HasSubstr("not JSON"));
}

TEST(DocumentReader, FilesThatCannotBeReadAreBadInputNamingTheFile) {
    const fs::path folder = testkit::freshTestFolder("quarn_document_reader_test");
    DocumentPlan plan;
    plan.keep("mode");
    EXPECT_THAT(messageOf([&] { readDocumentFile(folder, plan); }), HasSubstr("a folder"));
    EXPECT_THAT(messageOf([&] { readDocumentFile(folder / "missing.json", plan); }),
                HasSubstr("missing.json"));
    // A file larger than one block of reading, with a NUL at its end.
    const fs::path file = folder / "long.json";
    {
        // The text opens with 10 characters, then come 200000 and 2 that close it, so the NUL is
        // at byte 200012. An offset counted within one block would be smaller. Leaving the inner
        // scope closes the stream, so the file is complete before it is read.
        std::ofstream out(file, std::ios::binary);
        out << "{\"mode\": \"" << std::string(200000, 'x') << "\"}" << '\0' << "garbage";
    }
    EXPECT_THAT(messageOf([&] { readDocumentFile(file, plan); }),
                HasSubstr("a NUL byte at byte 200012"));
    {
        // Opening the file again empties it, so the NUL is gone. The unnamed stream closes at the
        // end of the statement, and the line break after the object must be accepted as white
        // space.
        std::ofstream(file, std::ios::binary)
            << "{\"mode\": \"" << std::string(200000, 'x') << "\"}\n";
    }
    // The full length shows that no character is lost or doubled where two blocks meet.
    EXPECT_EQ(readDocumentFile(file, plan)["mode"].get<std::string>().size(), 200000u);
    fs::remove_all(folder);
}

TEST(DocumentObject, TypedFieldsNameTheFieldWhenMissingOrOfAnotherType) {
    // The value of huge is 2^64 - 1. It fits an unsigned 64-bit integer but not a signed one,
    // where a plain conversion would give -1 instead of an error.
    const json value = json::parse(R"({"s": "x", "n": 1.5, "i": 3, "b": true, "o": {}, "a": [],
                                      "z": null, "huge": 18446744073709551615})");
    const DocumentObject object(value, "doc.json", "runs[2]");
    EXPECT_EQ(object.text("s"), "x");
    // A whole number also passes as a number, but not the reverse: integer refuses 1.5 below.
    EXPECT_EQ(object.number("i"), 3.0);
    EXPECT_EQ(object.integer("i"), 3);
    // For an optional field, null and absent are alike. A required one tells them apart: number
    // reports the null in z, and text reports that absent is missing. Being optional does not
    // excuse a wrong type, as the case with b shows.
    EXPECT_EQ(object.optionalNumber("z"), std::nullopt) << "null is no value";
    EXPECT_EQ(object.optionalText("absent"), std::nullopt);
    const struct {
        std::function<void()> read;
        const char* message;
    } cases[] = {
        {[&] { object.text("n"); }, "doc.json: runs[2].n: a string was expected, not a number"},
        {[&] { object.number("s"); }, "runs[2].s: a number was expected, not a string"},
        {[&] { object.integer("n"); },
         "runs[2].n: a whole number was expected, not the number 1.5"},
        {[&] { object.integer("huge"); },
         "runs[2].huge: the number 18446744073709551615 is too large"},
        {[&] { object.flag("i"); }, "runs[2].i: true or false was expected, not a number"},
        {[&] { object.object("a"); }, "runs[2].a: an object was expected, not an array"},
        {[&] { object.array("o"); }, "runs[2].o: an array was expected, not an object"},
        {[&] { object.optionalText("b"); }, "runs[2].b: a string was expected, not true or false"},
        {[&] { object.text("absent"); }, "doc.json: runs[2]: the field \"absent\" is missing"},
        {[&] { object.number("z"); }, "runs[2].z: a number was expected, not null"},
        {[&] { DocumentObject(value["a"], "doc.json", "x"); },
         "doc.json: x: an object was expected"},
    };
    for (const auto& c : cases) EXPECT_THAT(messageOf(c.read), HasSubstr(c.message));
}

// Both layouts are read; a v1 warning is text alone, with no code.
TEST(DocumentObject, ReadsTheSchemaVersionsAndWarningsOfBothLayouts) {
    const json v1 = json::parse(R"({"schemaVersion": 1, "warnings": ["busy"]})");
    const json v2 = json::parse(
        R"({"schemaVersion": 2, "warnings": [{"code": "busy-machine", "text": "busy"}]})");
    for (const json* document : {&v1, &v2}) {
        const DocumentObject object(*document, "doc.json", "");
        // The version is read first because readWarnings needs it to know whether a warning is a
        // plain string or an object with code and text.
        const int version = readSchemaVersion(object);
        const std::vector<DocumentWarning> warnings = readWarnings(object, version);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].text, "busy");
        EXPECT_EQ(warnings[0].code,
                  version == 1 ? std::nullopt : std::optional<std::string>("busy-machine"));
    }
    // A version of 2.0 is refused although its value is whole, because the JSON library keeps a
    // number written with a decimal point as floating point. The warnings cases give each version
    // the other layout's form, which must not be accepted in its place.
    const struct {
        const char* document;
        const char* message;
    } refused[] = {
        {R"({})", "no schemaVersion"},
        {R"({"schemaVersion": 0})", "schema version 0 is unknown here (this quarn reads 1 to 2)"},
        {R"({"schemaVersion": 3})", "schema version 3 is unknown"},
        {R"({"schemaVersion": "2"})", "schemaVersion: a whole number was expected, not a string"},
        {R"({"schemaVersion": 2.0})",
         "schemaVersion: a whole number was expected, not the number 2.0"},
        {R"({"schemaVersion": 1, "warnings": [{"code": null, "text": "x"}]})",
         "warnings[0]: a string was expected, not an object"},
        {R"({"schemaVersion": 2, "warnings": ["x"]})", "warnings[0]: an object was expected"},
        {R"({"schemaVersion": 2, "warnings": [{"code": "c"}]})", "the field \"text\" is missing"},
        {R"({"schemaVersion": 2, "warnings": {"code": "c"}})", "warnings: an array was expected"},
    };
    for (const auto& c : refused) {
        const json document = json::parse(c.document);
        EXPECT_THAT(messageOf([&] {
                        const DocumentObject object(document, "doc.json", "");
                        // The version is an argument, so it is read before readWarnings starts; a
                        // case with a bad version stops there and never reaches the warnings.
                        readWarnings(object, readSchemaVersion(object));
                    }),
                    HasSubstr(c.message))
            << c.document;
    }
}

}  // namespace
}  // namespace quarn::cli
