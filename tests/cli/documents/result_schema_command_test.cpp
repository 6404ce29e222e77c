// The result schema, and the documents the command prints against it.
#include "tests/cli/command_test_kit.h"

namespace {

// Checks the validator itself, since a keyword it ignored would make every schema test that relies
// on it pass for nothing.
TEST(ResultSchema, TheValidatorCatchesWhatTheSchemaForbids) {
    SchemaValidator schema(json::parse(R"({
        "type": "object", "required": ["a"], "additionalProperties": false,
        "properties": {"a": {"type": ["integer", "null"], "minimum": 1},
                       "b": {"type": "array", "items": {"$ref": "#/$defs/word"}}},
        "$defs": {"word": {"enum": ["x", "y"]}}})"));
    EXPECT_TRUE(schema.errors(json::parse(R"({"a": 2, "b": ["x", "y"]})")).empty());
    // The minimum applies to numbers only, so null passes through the type list.
    EXPECT_TRUE(schema.errors(json::parse(R"({"a": null})")).empty());
    // Each document breaks one rule: a missing, a below 1, a not whole, a as a string, a word
    // outside the enum reached through $ref, a member not declared, and an array instead of an
    // object.
    for (const char* bad : {R"({})", R"({"a": 0})", R"({"a": 1.5})", R"({"a": "1"})",
                            R"({"a": 1, "b": ["z"]})", R"({"a": 1, "c": 3})", R"([])"}) {
        EXPECT_FALSE(schema.errors(json::parse(bad)).empty()) << bad;
    }
    // With m equal to "x", h is required; otherwise h is forbidden. The "required" inside "if"
    // matters: without it, a document lacking m would match the condition and need h.
    SchemaValidator rules(json::parse(R"({
        "type": "object", "properties": {"h": {"pattern": "^[0-9a-f]{4}$"}, "n": {"maximum": 3}},
        "propertyNames": {"enum": ["h", "n", "m"]},
        "allOf": [{"if": {"properties": {"m": {"const": "x"}}, "required": ["m"]},
                   "then": {"required": ["h"]}, "else": {"not": {"required": ["h"]}}}]})"));
    EXPECT_TRUE(rules.errors(json::parse(R"({"m": "x", "h": "00af", "n": 3})")).empty());
    EXPECT_TRUE(rules.errors(json::parse(R"({"m": "y"})")).empty());
    // In order: h missing under "then", h present under "else", capitals against the pattern, n
    // above 3, and a member name outside the enum.
    for (const char* bad : {R"({"m": "x"})", R"({"m": "y", "h": "00af"})",
                            R"({"m": "x", "h": "00AF"})", R"({"n": 4})", R"({"z": 1})"}) {
        EXPECT_FALSE(rules.errors(json::parse(bad)).empty()) << bad;
    }
    // The standard applies uniqueItems to arrays only, so the string "x" would satisfy it. An
    // error here can come only from the validator refusing a keyword it does not implement.
    SchemaValidator unknown(json::parse(R"({"uniqueItems": true})"));
    EXPECT_FALSE(unknown.errors(json("x")).empty()) << "an unchecked keyword passes silently";
}

// A phase that a failed run never reached (the rest of a --scaling-curve after a thread
// limit) is listed with no score, and the schema says so.
TEST(ResultSchema, APhaseWithoutRunsHasANullScore) {
    json schema = json::parse(std::ifstream(QUARN_RESULT_SCHEMA));
    // The definitions are copied beside the reference so that it, and references inside the
    // summary definition, still resolve from the new root.
    SchemaValidator summary(json{{"$ref", "#/$defs/summary"}, {"$defs", schema["$defs"]}});
    const json measured = quarn::cli::summaryJson("curve-1", 1, quarn::cli::summarize({100, 110}));
    // An empty list gives a count of 0, and the document must then say null rather than a score of
    // 0, which would read as a measurement.
    const json none = quarn::cli::summaryJson("curve-4", 4, quarn::cli::summarize({}));
    EXPECT_EQ(measured["score"]["median"], 105.0);
    EXPECT_EQ(none["runs"], 0);
    EXPECT_EQ(none["score"], nullptr);
    EXPECT_EQ(joined(summary.errors(measured)), "");
    EXPECT_EQ(joined(summary.errors(none)), "");
}

// Each case fails while its options are checked, with status 2, and must still give a document
// that the schema accepts. Processor 4000 must not exist on the machine that runs the test.
TEST(ResultSchema, AFailureBeforeTheRunStillPrintsADocumentWithTheErrorAndTheStatus) {
    SchemaValidator schema = resultSchema();
    const struct {
        std::vector<std::string> args;
        const char* mode;
        int status;
        const char* error;
    } cases[] = {
        {{"--json", "--cpus", "4000"}, "benchmark", 2, "processor 4000 does not exist"},
        {{"--json", "--runs", "0"}, "benchmark", 2, "whole number from 1"},
        {{"--json", "--stress", "1d"}, "stress", 2, "must be a duration"},
        {{"--json", "--list-cpus", "--cpus", "0"}, "list-cpus", 2, "cannot be used together"},
        // An option that only begins like --stress is no stability test.
        {{"--json", "--stressful", "1m"}, "benchmark", 2, "--stressful"},
    };
    for (const auto& c : cases) {
        const Outcome o = runQuarn(c.args);
        const std::string command = "quarn " + testing::PrintToString(c.args);
        EXPECT_EQ(o.status, c.status) << command;
        // Parsing the whole output also proves that nothing but the document was printed to it.
        const json doc = json::parse(o.out);
        EXPECT_EQ(joined(schema.errors(doc)), "") << command;
        EXPECT_EQ(doc["mode"], c.mode) << command;
        EXPECT_EQ(doc["exitStatus"], c.status) << command;
        EXPECT_THAT(doc["error"].get<std::string>(), HasSubstr(c.error)) << command;
        // A processor list lists processors where a run lists its runs.
        EXPECT_EQ(doc[c.mode == std::string("list-cpus") ? "processors" : "runs"], json::array())
            << command;
    }
}

}  // namespace
