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

#include "tests/cli/faulty_command.h"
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
    const testkit::FaultyOutcome run = testkit::runFaulty(
        "QUARN_TEST_FAULT_WORKER=1",
        "--stress 1s --json --cpus " + std::to_string(first) + "," + std::to_string(second));
    const std::string& out = run.out;
    const std::string& err = run.err;
    ASSERT_NE(run.status, -1) << err;
    EXPECT_EQ(run.status, 3) << err;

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

using Outcome = testkit::FaultyOutcome;
using testkit::runFaulty;

// The last two processors the test may use, the list given backwards, so that worker 1 is
// not processor 1 and the slot-to-processor mapping is really exercised.
std::vector<unsigned> lastTwoBackwards(const std::vector<unsigned>& allowed) {
    return {allowed[allowed.size() - 1], allowed[allowed.size() - 2]};
}

// The faulty library's kernels of each vector form (QUARN_ISA; a form this processor lacks
// gives way to another), unarmed: every row as the product's.
TEST(StressFault, WithoutAnOperandFaultEveryFormRendersThePinnedPicture) {
    const std::vector<unsigned> allowed = allowedProcessors();
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors";
    const std::vector<unsigned> cpus = lastTwoBackwards(allowed);
    for (const char* isa : {"sse2", "avx2", "avx512", "neon"}) {
        SCOPED_TRACE(isa);
        const Outcome run = runFaulty(
            std::string("QUARN_ISA=") + isa,
            "stress 1s --json --cpus " + std::to_string(cpus[0]) + "," + std::to_string(cpus[1]));
        EXPECT_NE(run.status, 3) << run.err;
        const json doc = json::parse(run.out);
        EXPECT_EQ(doc["wrongRowCount"], 0) << run.err;
        EXPECT_EQ(run.err.find("test fault"), std::string::npos) << run.err;
    }
}

// Worker 1's multiplies, adds, square roots or compares compute wrongly for every operand
// (a pattern of no bits), in the fastest form or the one named: the test names worker 1's
// processor alone, whichever rows it had.
TEST(StressFault, AnOperandFaultOfEachKindIsTracedToItsWorkersProcessor) {
    const std::vector<unsigned> allowed = allowedProcessors();
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors";
    const std::vector<unsigned> cpus = lastTwoBackwards(allowed);
    struct Case {
        const char* op;
        const char* isa;  // an assignment of QUARN_ISA, or nothing: the fastest form
    };
    const std::vector<Case> cases = {
        {"mul", ""}, {"add", "QUARN_ISA=avx2 "}, {"sqrt", "QUARN_ISA=sse2 "}, {"cmp", ""}};
    for (const auto& [op, isa] : cases) {
        SCOPED_TRACE(std::string(op) + " " + isa);
        const Outcome run =
            runFaulty(std::string(isa) +
                          "QUARN_TEST_OPERAND_FAULT_WORKER=1 QUARN_TEST_OPERAND_FAULT_BITS=0 "
                          "QUARN_TEST_OPERAND_FAULT_SEED=7 QUARN_TEST_OPERAND_FAULT_OP=" +
                          op,
                      "stress 1s --stop-on-error --json --cpus " + std::to_string(cpus[0]) + "," +
                          std::to_string(cpus[1]));
        ASSERT_EQ(run.status, 3) << run.err;
        // The fault's own word that it fired, on worker 1 alone (once each time the command
        // starts its workers).
        const std::regex fired(std::string("test fault: ") + op +
                               " of 0x[0-9a-f]{8} and 0x[0-9a-f]{8} on worker 1 in row [0-9]+ "
                               "matched the 0-bit pattern");
        const std::regex any("test fault: ");
        const auto count = [&](const std::regex& line) {
            return std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), line),
                                 std::sregex_iterator());
        };
        EXPECT_GE(count(fired), 1) << run.err;
        EXPECT_EQ(count(fired), count(any)) << run.err;
        EXPECT_THAT(run.err,
                    ::testing::HasSubstr("worker 1, processor " + std::to_string(cpus[1])));
        const json doc = json::parse(run.out);
        EXPECT_EQ(doc["verdict"], "unstable");
        EXPECT_GT(doc["wrongRowCount"].get<int>(), 0);
        for (const json& wrong : doc["runs"][0]["wrongRows"]) {
            EXPECT_EQ(wrong["thread"], 1);
            EXPECT_EQ(wrong["processor"], cpus[1]);
        }
        const json& table = doc["perProcessor"];
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(table[0]["rowsWrong"], 0);
        EXPECT_EQ(table[1]["processor"], cpus[1]);
        EXPECT_EQ(table[1]["rowsWrong"], doc["wrongRowCount"]);
    }
}

// A fault the variables cannot describe is refused before any row is rendered, never run
// as some other fault or none.
TEST(StressFault, AnOperandFaultWithABadSettingIsRefused) {
    const std::vector<unsigned> allowed = allowedProcessors();
    struct Case {
        std::string environment, message;
    };
    const std::vector<Case> cases = {
        {"QUARN_TEST_OPERAND_FAULT_OP=div", "QUARN_TEST_OPERAND_FAULT_OP=div: expected mul, add"},
        {"QUARN_TEST_OPERAND_FAULT_BITS=65", "QUARN_TEST_OPERAND_FAULT_BITS=65: expected"},
        {"QUARN_TEST_OPERAND_FAULT_OP=sqrt QUARN_TEST_OPERAND_FAULT_BITS=33",
         "QUARN_TEST_OPERAND_FAULT_BITS=33: expected"},
        {"QUARN_TEST_OPERAND_FAULT_SEED=-1", "QUARN_TEST_OPERAND_FAULT_SEED=-1: expected"},
        {"QUARN_TEST_OPERAND_FAULT_BITS=3x", "QUARN_TEST_OPERAND_FAULT_BITS=3x: expected"},
    };
    for (const auto& [environment, message] : cases) {
        const Outcome run = runFaulty("QUARN_TEST_OPERAND_FAULT_WORKER=0 " + environment,
                                      "stress 1s --json --cpus " + std::to_string(allowed[0]));
        EXPECT_EQ(run.status, 2) << environment << ": " << run.err;
        EXPECT_THAT(run.err, ::testing::HasSubstr("test fault: " + message)) << environment;
        EXPECT_EQ(run.err.find("WRONG ROW"), std::string::npos) << environment;
    }
}

}  // namespace
