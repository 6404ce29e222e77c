/*
 * Checks both directions between a processor list as text and as numbers: parseProcessorList reads
 * it or throws ProcessorListError with a message naming the fault, and formatProcessorList writes
 * it so that it can be read back.
 */
#include "cli/processor_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quarn::cli {
namespace {

using ::testing::HasSubstr;

// Order and repeats are kept, since each entry stands for one worker. Ranges include both ends,
// and leading zeros do not make a number octal.
TEST(ProcessorList, ReadsNumbersAndRangesInTheOrderGiven) {
    const struct {
        const char* text;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {"0", {0}},
        {"7", {7}},
        {"0-3", {0, 1, 2, 3}},
        {"0-3,8,10-11", {0, 1, 2, 3, 8, 10, 11}},
        {"5-5", {5}},
        {"8,2", {8, 2}},
        {"1,1", {1, 1}},  // two workers on one processor
        {"63-65", {63, 64, 65}},
        {"007", {7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseProcessorList(c.text), c.expected) << "list \"" << c.text << "\"";
    }
}

TEST(ProcessorList, RefusesMalformedListsWithAMessageThatNamesTheFault) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "empty"},
        {",", "empty item"},
        {"0,", "empty item"},
        {",0", "empty item"},
        {"0,,1", "empty item"},
        {"3-1", "runs backwards"},
        {"a", "\"a\" is not a processor number"},
        {"-1", "\"-1\" is not a processor number"},
        {"1-", "\"1-\" is not a processor number"},
        {"1-2-3", "\"1-2-3\" is not a processor number"},
        {" 1", "is not a processor number"},
        {"1 ", "is not a processor number"},
        {"0x1", "is not a processor number"},
        {"99999999999999999999", "too large"},
        {"0-4000000000", "too large"},
    };
    // The number of twenty nines does not fit 64 bits. 4000000000 does, and is still refused, so
    // the limit lies below that of the type.
    for (const auto& c : cases) {
        try {
            parseProcessorList(c.text);
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // lists are still tried.
            ADD_FAILURE() << "list \"" << c.text << "\" was accepted";
        } catch (const ProcessorListError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << "list \"" << c.text << "\"";
        }
    }
}

// A range is written from three rising neighbours on, so 0,1 stays a pair. Falling numbers are not
// joined, because the parser refuses 3-1. In 1,1,2,3 the range starts at the second 1.
TEST(ProcessorList, FormatsRunsAsRangesThatReadBackTheSame) {
    const struct {
        std::vector<std::uint64_t> processors;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{4}, "4"},
        {{0, 1}, "0,1"},
        {{0, 1, 2}, "0-2"},
        {{0, 1, 2, 3, 8, 10, 11}, "0-3,8,10,11"},
        {{3, 2, 1}, "3,2,1"},
        {{1, 1, 2, 3}, "1,1-3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatProcessorList(c.processors), c.expected);
        // An empty list gives empty text, which the parser refuses, so it cannot be read back.
        if (!c.processors.empty()) {
            EXPECT_EQ(parseProcessorList(formatProcessorList(c.processors)), c.processors);
        }
    }
}

}  // namespace
}  // namespace quarn::cli
