// Runs the stability test of a quarn built on the library's test variant, whose worker 1
// flips one bit of the first row it renders, and checks that the test names that row, that
// worker and that worker's processor, and fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/testkit/allowed_processors.h"
#include "tests/testkit/read_text.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testkit::allowedProcessors;

TEST(StressFault, AFlippedBitIsTracedToItsRowWorkerAndProcessor) {
    const std::vector<unsigned> allowed = allowedProcessors();
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors";
    // The list given backwards, so that worker 1 is not processor 1 and the slot-to-processor
    // mapping is really exercised.
    const unsigned first = allowed[allowed.size() - 1];
    const unsigned second = allowed[allowed.size() - 2];
    const fs::path dir =
        fs::temp_directory_path() / ("quarn_stress_fault_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string command = std::string("QUARN_TEST_FAULT_WORKER=1 ") + QUARN_FAULTY_COMMAND +
                                " --stress 1s --json --cpus " + std::to_string(first) + "," +
                                std::to_string(second) + " >" + (dir / "out").string() + " 2>" +
                                (dir / "err").string();
    const int raw = std::system(command.c_str());
    const std::string out = testkit::readText(dir / "out");
    const std::string err = testkit::readText(dir / "err");
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(raw)) << err;
    EXPECT_EQ(WEXITSTATUS(raw), 3) << err;

    // What the worker itself says it did, independently of the attribution under test.
    std::smatch match;
    ASSERT_TRUE(
        std::regex_search(err, match, std::regex("flipped a bit of row ([0-9]+) on worker 1")))
        << err;
    const std::uint64_t row = std::stoull(match[1]);
    EXPECT_THAT(err, ::testing::HasSubstr("WRONG ROW: run 1, row " + std::to_string(row) +
                                          ", worker 1, processor " + std::to_string(second)));

    const json doc = json::parse(out);
    EXPECT_EQ(doc["verdict"], "unstable");
    EXPECT_EQ(doc["exitStatus"], 3);
    // Worker 1 flips a bit of the first row it renders in each run: one wrong row a run, on
    // its processor, however many runs the second held (a fast machine renders several).
    const json& runs = doc["runs"];
    ASSERT_GE(runs.size(), 1u);
    const std::size_t runCount = runs.size();
    for (std::size_t r = 0; r < runCount; ++r) {
        const json& wrong = runs[r]["wrongRows"];
        ASSERT_EQ(wrong.size(), 1u) << "run " << r + 1 << ": " << wrong.dump();
        if (r == 0) {
            EXPECT_EQ(wrong[0]["row"], row);
        }
        EXPECT_EQ(wrong[0]["thread"], 1);
        EXPECT_EQ(wrong[0]["processor"], second);
    }

    // The table counts the wrong rows on worker 1's processor alone, and every row once a run.
    const json& table = doc["perProcessor"];
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0]["processor"], first);
    EXPECT_EQ(table[0]["rowsWrong"], 0);
    EXPECT_EQ(table[1]["processor"], second);
    EXPECT_EQ(table[1]["rowsWrong"], runCount);
    EXPECT_EQ(
        table[0]["rowsRendered"].get<std::size_t>() + table[1]["rowsRendered"].get<std::size_t>(),
        480 * runCount);
    EXPECT_GT(table[1]["rowsRendered"].get<int>(), 0);
    EXPECT_EQ(doc["wrongRowCount"], runCount);
    EXPECT_GT(doc["summary"][0]["score"]["first"].get<double>(), 0.0);
}

}  // namespace
