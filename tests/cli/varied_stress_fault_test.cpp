// Runs the stability test over scene variants (--variants) of a quarn built on the library's
// test variant, whose worker 1 flips one bit of the first row it renders in every run, on 2, 3
// and 4 processors: the renders must find the worker out by agreement and name its processor
// alone, as the pinned test does, and fail with status 3.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "cli/processor_list.h"
#include "tests/cli/faulty_command.h"
#include "tests/testkit/allowed_processors.h"
#include "tests/testkit/read_text.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using Finished = testkit::FaultyOutcome;

testkit::FaultyOutcome faultyStress(const std::vector<std::uint64_t>& processors) {
    return testkit::runFaulty(
        "QUARN_TEST_FAULT_WORKER=1",
        "stress 1s --variants --json --cpus " + quarn::cli::formatProcessorList(processors));
}

TEST(VariedStressFault, TheWorkerThatComputesWronglyIsOutvotedAndItsProcessorNamed) {
    const std::vector<unsigned> allowed = testkit::allowedProcessors();
    for (const std::size_t count : {2u, 3u, 4u}) {
        SCOPED_TRACE(std::to_string(count) + " processors");
        if (!testkit::mayUseProcessors(count)) continue;
        // The list given backwards, so that worker 1 is not processor 1.
        const std::vector<std::uint64_t> processors(allowed.rbegin(),
                                                    allowed.rbegin() + static_cast<long>(count));
        const std::uint64_t faulty = processors[1];
        const Finished run = faultyStress(processors);
        ASSERT_EQ(run.status, 3) << run.err;

        // The first row worker 1 rendered wrongly, as it says itself, is named with it.
        std::smatch match;
        ASSERT_TRUE(std::regex_search(run.err, match,
                                      std::regex("flipped a bit of row ([0-9]+) on worker 1")))
            << run.err;
        EXPECT_THAT(run.err,
                    ::testing::HasSubstr("WRONG ROW: run 1, row " + match[1].str() +
                                         ", worker 1, processor " + std::to_string(faulty)));
        EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("NO MAJORITY")));

        const json doc = json::parse(run.out);
        EXPECT_EQ(doc["verdict"], "unstable");
        EXPECT_EQ(doc["exitStatus"], 3);
        EXPECT_EQ(doc["settings"]["picture"], "variants");
        EXPECT_EQ(doc["crossCheck"]["noMajority"], json::array());
        ASSERT_GE(doc["runs"].size(), 1u);
        for (const json& r : doc["runs"]) {
            // Each run's first and second render: one wrong row each (none in the first when
            // the other workers took every row of it), all worker 1's.
            EXPECT_GE(r["wrongRows"].size(), 1u) << r.dump();
            EXPECT_LE(r["wrongRows"].size(), 2u) << r.dump();
            for (const json& wrong : r["wrongRows"]) {
                EXPECT_EQ(wrong["thread"], 1) << r.dump();
                EXPECT_EQ(wrong["processor"], faulty) << r.dump();
            }
        }
        for (const json& p : doc["perProcessor"]) {
            if (p["processor"] == faulty) {
                EXPECT_EQ(p["rowsWrong"], doc["wrongRowCount"]);
            } else {
                EXPECT_EQ(p["rowsWrong"], 0) << p.dump();
            }
        }
    }
}

}  // namespace
