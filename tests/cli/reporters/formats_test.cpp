#include "cli/reporters/formats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/reporters/publisher.h"
#include "tests/cli/parsed_command_line.h"

namespace quarn::cli {
namespace {

CommandLine parsed(std::vector<std::string> args) { return parse(std::move(args)).line; }

// The parser reads what the output is to be from the command line itself, also from one it
// refuses: the failure is then told in the formats asked for, under the mode that was named.
TEST(Reporting, IsReadFromTheCommandLineAlsoWhenItIsRefused) {
    const std::string file = testing::TempDir() + "reporting_test.json";
    const struct {
        std::vector<std::string> args;
        bool refused;
        const char* mode;
        bool json;
        bool quiet;
        std::size_t files;
    } cases[] = {
        {{}, false, "benchmark", false, false, 0},
        {{"--json", "--quiet"}, false, "benchmark", true, true, 0},
        {{"--json", "--output", file}, false, "benchmark", true, false, 1},
        {{"--stress", "5m", "-q", "--output=" + file}, false, "stress", false, true, 1},
        {{"--list-cpus"}, false, "list-cpus", false, false, 0},
        {{"--scaling-curve", "--json"}, false, "benchmark", true, false, 0},
        // Refused: the mode and the formats still as given.
        {{"--stress", "1d", "--json"}, true, "stress", true, false, 0},
        {{"--json", "--list-cpus", "--cpus", "0"}, true, "list-cpus", true, false, 0},
        {{"--runs", "0", "--output", file, "--json"}, true, "benchmark", true, false, 1},
        // An option that only begins like --stress names no stability test.
        {{"--stressful", "--json"}, true, "benchmark", true, false, 0},
        {{"--stress-test", "1m"}, true, "benchmark", false, false, 0},
        // A file that cannot be written is no file to report to.
        {{"--json", "--output", "/no/such/folder/x.json"}, true, "benchmark", true, false, 0},
    };
    for (const auto& c : cases) {
        const CommandLine line = parsed(c.args);
        const std::string command = testing::PrintToString(c.args);
        EXPECT_EQ(line.exitStatus == kExitUsage, c.refused) << command << line.error;
        EXPECT_STREQ(line.reporting.mode, c.mode) << command;
        EXPECT_EQ(line.reporting.json, c.json) << command;
        EXPECT_EQ(line.reporting.quiet, c.quiet) << command;
        ASSERT_EQ(line.reporting.files.size(), c.files) << command;
        if (c.files == 1) {
            EXPECT_EQ(line.reporting.files[0].option, "--output") << command;
            EXPECT_EQ(line.reporting.files[0].path.string(), file) << command;
        }
        // One reporter for standard output, one for each file.
        EXPECT_EQ(chooseReporters(line.reporting).size(), 1 + c.files) << command;
    }
}

// Every file format has an option of its own on the command line.
TEST(Reporting, EveryFileFormatIsAnOptionOfTheRun) {
    for (const FileFormat& format : fileFormats()) {
        const std::string file = testing::TempDir() + "format_test";
        const CommandLine line = parsed({format.option, file});
        EXPECT_EQ(line.exitStatus, kExitSuccess) << format.option << ": " << line.error;
        ASSERT_EQ(line.reporting.files.size(), 1u) << format.option;
        EXPECT_EQ(line.reporting.files[0].option, format.option);
    }
}

// What each reporter heard, and the status it finishes with.
class Recorder final : public Reporter {
   public:
    Recorder(std::vector<std::string>& log, std::string name, int finishWith)
        : log_(log), name_(std::move(name)), finishWith_(finishWith) {}
    void processorList(const MachineInfo&, const Topology&) override {
        log_.push_back(name_ + " processors");
    }
    int finish(int status, const std::string& error) override {
        log_.push_back(name_ + " finish " + std::to_string(status) + " " + error);
        return finishWith_ < 0 ? status : finishWith_;
    }

   private:
    std::vector<std::string>& log_;
    std::string name_;
    int finishWith_;
};

// The publisher tells every reporter each result in the order they were chosen, and a
// reporter's own failure at the end (a file that could not be written) becomes the status
// the later ones and the process see.
TEST(Publisher, TellsEveryReporterAndChainsTheStatusThroughTheirFinish) {
    std::vector<std::string> log;
    Publisher publisher;
    std::vector<std::unique_ptr<Reporter>> reporters;
    reporters.push_back(std::make_unique<Recorder>(log, "a", -1));
    reporters.push_back(std::make_unique<Recorder>(log, "b", kExitFailure));
    reporters.push_back(std::make_unique<Recorder>(log, "c", -1));
    publisher.add(std::move(reporters));
    const MachineInfo machine;
    const Topology topology({}, {});
    publisher.processorList(machine, topology);
    EXPECT_EQ(publisher.finish(kExitSuccess, "why"), kExitFailure);
    EXPECT_THAT(log, testing::ElementsAre("a processors", "b processors", "c processors",
                                          "a finish 0 why", "b finish 0 why", "c finish 1 why"));
}

}  // namespace
}  // namespace quarn::cli
