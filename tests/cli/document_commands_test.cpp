// Runs the real `quarn compare` and `quarn chart` on documents someone else may have written,
// and checks how they exit, what they say and which files they touch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/testkit/test_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// The status stays -1, which no exit status can equal, until run() fills it in.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The temporary stream is closed at the end of the statement, so a command started afterwards sees
// the whole text. Opening truncates an existing file and follows a symbolic link to its target.
void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class DocumentCommands : public ::testing::Test {
   protected:
    void SetUp() override {
        folder_ = quarn::testkit::freshTestFolder("quarn_document_commands_test", "out");
        write(folder_ / "good.json", good().dump());
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A benchmark document that both commands read: three runs and two phases.
    static json good() {
        json runs = json::array();
        for (const double score : {1000.0, 1010.0, 990.0}) {
            runs.push_back({{"phase", "main"},
                            {"run", 1},
                            {"score", score},
                            {"wallSeconds", 2.0},
                            {"verified", true},
                            {"wrongRowCount", 0},
                            {"wrongRows", json::array()}});
        }
        // The nested braces make "summary" an array of two objects. Its phases, single and multi,
        // are separate from the phase main of the runs above, which is the one compare names in
        // its messages.
        return {
            {"schemaVersion", 1},
            {"mode", "benchmark"},
            {"machine", {{"processor", "Test CPU"}}},
            {"warnings", json::array()},
            {"runs", runs},
            {"summary",
             {{{"phase", "single"}, {"workers", 1}, {"runs", 3}, {"score", {{"median", 1000}}}},
              {{"phase", "multi"}, {"workers", 4}, {"runs", 3}, {"score", {{"median", 3900}}}}}},
            {"picture", {{"expectedSha256", "abc"}}}};
    }

    // The command with standard output and error caught in files.
    Outcome run(const std::vector<std::string>& args) const {
        std::string command = "'" QUARN_COMMAND "'";
        for (const std::string& a : args) command += " '" + a + "'";
        const fs::path out = folder_ / "stdout", err = folder_ / "stderr";
        command += " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
        const int status = std::system(command.c_str());
        Outcome o;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.out = quarn::testkit::fileContents(out);
        o.err = quarn::testkit::fileContents(err);
        fs::remove(out);
        fs::remove(err);
        return o;
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    fs::path folder_;
};

// Whatever is wrong with a document, both commands give status 2 with one message naming the
// file and, where there is one, the field; none of them crashes, and chart writes nothing.
TEST_F(DocumentCommands, BadInputIsStatus2NamingTheFileForCompareAndChart) {
    const auto changed = [](const std::function<void(json&)>& change) {
        json doc = good();
        change(doc);
        return doc.dump();
    };
    const struct {
        const char* name;
        std::optional<std::string> text;  // the file's; none for a folder or a missing file
        const char* message;
    } cases[] = {
        {"folder.json", std::nullopt, "folder.json: a folder, not a result document"},
        {"missing.json", std::nullopt, "cannot read "},
        {"nul.json", good().dump() + std::string("\0\0trailing", 10), "nul.json: a NUL byte"},
        {"garbage.json", good().dump() + " garbage", "garbage.json: not JSON"},
        {"empty.json", "", "empty.json: not JSON"},
        {"deep.json",
         "{\"schemaVersion\": 1, \"mode\": \"benchmark\", \"machine\": " +
             std::string(100000, '[') + std::string(100000, ']') + "}",
         "deep.json: machine: nested more than 64 levels deep"},
        {"score.json", changed([](json& d) { d["runs"][1]["score"] = "fast"; }),
         "score.json: runs[1].score: a number was expected, not a string"},
        {"mode.json", changed([](json& d) { d["mode"] = 7; }),
         "mode.json: mode: a string was expected, not a number"},
        {"version.json", changed([](json& d) { d["schemaVersion"] = 9; }),
         "version.json: schema version 9 is unknown here"},
        {"huge.json",
         changed([](json& d) { d["runs"][0]["wallSeconds"] = 0; }).replace(0, 1, "{\"x\": 1e999, "),
         "huge.json: x: the number 1e999 is beyond the range of numbers"},
        // Read, these would wait for a writer or feed zeros for good.
        {"fifo.json", std::nullopt, "fifo.json: not a regular file"},
        {"zero.json", std::nullopt, "zero.json: not a regular file"},
    };
    fs::create_directories(folder_ / "folder.json");
    ASSERT_EQ(mkfifo(path("fifo.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder_ / "zero.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        if (c.text) write(file, *c.text);
        const Outcome compared = run({"compare", file, path("good.json")});
        EXPECT_EQ(compared.status, 2) << compared.err;
        EXPECT_THAT(compared.err, HasSubstr("quarn compare: "));
        EXPECT_THAT(compared.err, HasSubstr(c.message));
        EXPECT_THAT(compared.err, HasSubstr(c.name));
        EXPECT_EQ(compared.out, "");
        const Outcome charted = run({"chart", file, path("out/chart.svg")});
        EXPECT_EQ(charted.status, 2) << charted.err;
        EXPECT_THAT(charted.err, HasSubstr("quarn chart: "));
        EXPECT_THAT(charted.err, HasSubstr(c.message));
        EXPECT_THAT(charted.err, HasSubstr(c.name));
        EXPECT_TRUE(quarn::testkit::folderEntries(folder_ / "out").empty())
            << "a chart was written";
    }
    EXPECT_EQ(run({"compare", path("good.json"), path("good.json")}).status, 0);
    EXPECT_EQ(run({"chart", path("good.json"), path("out/chart.svg")}).status, 0);
}

// summarize reads only regular files, and no more than a document takes: a FIFO or a device
// among the documents is an unreadable document, not a summary that never ends.
TEST_F(DocumentCommands, SummarizeRefusesWhatIsNotARegularFile) {
    ASSERT_EQ(mkfifo(path("fifo.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder_ / "zero.json");
    for (const char* name : {"fifo.json", "zero.json"}) {
        const Outcome o = run({"summarize", "--json", path(name)});
        EXPECT_EQ(o.status, 2) << name;
        EXPECT_THAT(o.err, HasSubstr(std::string(name) + ": cannot read: not a regular file"));
        const json document = json::parse(o.out);
        EXPECT_EQ(document["exitStatus"], 2) << name;
        EXPECT_THAT(document["error"].get<std::string>(),
                    HasSubstr("could be read; nothing was summarised"));
    }
}

// A bad number for the outlier rule is refused with what is wrong with it.
TEST_F(DocumentCommands, SummarizeSaysWhatIsWrongWithAnOutlierRuleNumber) {
    const std::string digits = "must be written in digits with at most one decimal point";
    const struct {
        const char* option;
        std::string value;
        std::string message;
    } cases[] = {
        {"--outlier-k", "1e308", digits},
        {"--outlier-k", "-1", digits},
        {"--outlier-k", "1.2.3", digits},
        {"--outlier-k", "inf", digits},
        {"--outlier-k", "0", "must be above 0"},
        {"--outlier-k", "0.000", "must be above 0"},
        {"--outlier-k", std::string("1").append(400, '0'), "is too large"},
        {"--outlier-min-percent", "1e3", digits},
        {"--outlier-min-percent", std::string(401, '9'), "is too large"},
    };
    for (const auto& c : cases) {
        const Outcome o = run({"summarize", c.option, c.value, path("good.json")});
        EXPECT_EQ(o.status, 2) << c.option << " " << c.value;
        EXPECT_THAT(o.err, HasSubstr(std::string(c.option) + ": " + c.message));
        EXPECT_THAT(o.err, HasSubstr(", not \"" + c.value + "\""));
    }
    EXPECT_NE(run({"summarize", "--outlier-k", "1000", path("good.json")}).status, 2)
        << "a plain large K is taken";
}

// Each subcommand is read like the run's options: its own help, and one line naming the
// subcommand for a command line it cannot take, with nothing run and nothing written.
TEST_F(DocumentCommands, EachSubcommandHasItsOwnHelpAndRefusesABadCommandLine) {
    const struct {
        const char* name;
        const char* helpText;  // a line of its own help only
    } subcommands[] = {
        {"compare", "bootstrap interval"},
        {"chart", "line of perfect scaling"},
        {"summarize", "--outlier-min-percent P"},
    };
    for (const auto& c : subcommands) {
        SCOPED_TRACE(c.name);
        const Outcome help = run({c.name, "--help"});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind("Usage: quarn " + std::string(c.name) + " [OPTIONS]", 0), 0u)
            << help.out;
        EXPECT_THAT(help.out, HasSubstr(c.helpText));
        EXPECT_THAT(help.out, HasSubstr("Exit status"));
        std::size_t begin = 0;
        for (std::size_t end; (end = help.out.find('\n', begin)) != std::string::npos;
             begin = end + 1) {
            EXPECT_LE(end - begin, 80u) << help.out.substr(begin, end - begin);
        }
        const std::string prefix = "quarn " + std::string(c.name) + ": ";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{c.name, "--bogus", path("good.json"), path("out/x.svg")},
              std::vector<std::string>{"--single", c.name, path("good.json"), path("out/x.svg")},
              std::vector<std::string>{c.name, path("good.json"), path("out/x.svg"), "--single"}}) {
            const Outcome o = run(args);
            EXPECT_EQ(o.status, 2) << testing::PrintToString(args) << o.err;
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o.err;
            EXPECT_THAT(o.err, HasSubstr("(see quarn " + std::string(c.name) + " --help)\n"));
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
        }
    }
    EXPECT_TRUE(quarn::testkit::folderEntries(folder_ / "out").empty())
        << "a refused command line wrote a file";
}

// Like the run modes, --json tells a failure in a document: the error and the status.
TEST_F(DocumentCommands, CompareJsonPrintsADocumentAlsoOnFailure) {
    // One unverified run among three is left out with a warning and is no failure: the comparison
    // goes on with the other 2 runs and the status is 0.
    json mixed = good();
    mixed["runs"][0]["verified"] = false;
    write(path("mixed.json"), mixed.dump());
    const Outcome compared = run({"compare", "--json", path("good.json"), path("mixed.json")});
    ASSERT_EQ(compared.status, 0) << compared.err;
    // Parsing the whole of standard output also proves that nothing else was printed there; the
    // readable warning belongs on standard error.
    const json done = json::parse(compared.out);
    EXPECT_EQ(done["exitStatus"], 0);
    EXPECT_EQ(done["error"], nullptr);
    EXPECT_EQ(done["comparisons"][0]["phases"][0]["otherRuns"], 2);
    EXPECT_EQ(done["warnings"][0]["code"], "runs-left-out");
    EXPECT_THAT(compared.err, HasSubstr("mixed.json: 1 of 3 runs left out: 1 not verified"));

    json none = good();
    // With all three runs unverified nothing is left to compare, so what was a warning above
    // becomes an error.
    for (json& r : none["runs"]) r["verified"] = false;
    write(path("none.json"), none.dump());
    write(path("bad.json"), "{");
    // The failures come from different stages: reading a file, choosing its runs, counting the
    // documents and parsing the options. Each must still print a JSON document, and its error must
    // appear on standard error as well.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"compare", "--json", path("bad.json"), path("good.json")}, "bad.json: not JSON"},
        {{"compare", "--json", path("good.json"), path("none.json")},
         "none.json: no run of phase main is left to compare (3 not verified"},
        {{"compare", "--json", path("good.json")}, "give at least two result documents"},
        {{"compare", "--json", "--bogus", path("good.json"), path("good.json")},
         "not expected: --bogus"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, 2) << c.error;
        const json failed = json::parse(o.out);
        EXPECT_EQ(failed["mode"], "compare");
        EXPECT_EQ(failed["exitStatus"], 2);
        EXPECT_EQ(failed["comparisons"], json::array());
        EXPECT_THAT(failed["error"].get<std::string>(), HasSubstr(c.error));
        EXPECT_THAT(o.err, HasSubstr(c.error));
    }
}

// The chart goes through a file of a fresh name, created where none exists, and is renamed
// into place: a link planted where a fixed temporary name would be is never followed, a
// file of the user's is never removed, and a link at the chart's own name is replaced, not
// written through.
TEST_F(DocumentCommands, ChartNeverWritesThroughWhatStandsInTheFolder) {
    const fs::path out = folder_ / "out";
    write(folder_ / "victim", "the victim's own text");
    fs::create_symlink(folder_ / "victim", out / "chart.svg.tmp");
    const Outcome linked = run({"chart", path("good.json"), (out / "chart.svg").string()});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(quarn::testkit::fileContents(folder_ / "victim"), "the victim's own text");
    EXPECT_TRUE(fs::is_symlink(out / "chart.svg.tmp"));
    EXPECT_THAT(quarn::testkit::fileContents(out / "chart.svg"), HasSubstr("<svg"));

    fs::remove(out / "chart.svg.tmp");
    write(out / "chart.svg.tmp", "the user's own file");
    fs::remove(out / "chart.svg");
    fs::create_symlink(folder_ / "victim", out / "chart.svg");
    const Outcome mine = run({"chart", path("good.json"), (out / "chart.svg").string()});
    ASSERT_EQ(mine.status, 0) << mine.err;
    EXPECT_EQ(quarn::testkit::fileContents(out / "chart.svg.tmp"), "the user's own file");
    EXPECT_EQ(quarn::testkit::fileContents(folder_ / "victim"), "the victim's own text");
    EXPECT_FALSE(fs::is_symlink(out / "chart.svg"));
    EXPECT_THAT(quarn::testkit::fileContents(out / "chart.svg"), HasSubstr("<svg"));
    EXPECT_EQ(quarn::testkit::folderEntries(out),
              (std::set<std::string>{"chart.svg", "chart.svg.tmp"}))
        << "no temporary file is left";

    // A folder that does not exist: a failure to write, nothing left anywhere.
    const Outcome nowhere = run({"chart", path("good.json"), path("missing/chart.svg")});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_THAT(nowhere.err, HasSubstr("cannot write " + path("missing/chart.svg")));
}

}  // namespace
