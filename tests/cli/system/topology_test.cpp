/*
 * Checks how processors are numbered and how the options choose among them. Topology takes the
 * group sizes and one description per processor; the library's number is the position in that
 * list, counted on through the groups, and sibling lists given in system ids are translated to it.
 * chooseProcessors applies the options to a Topology and throws SelectionError for a processor
 * that cannot be run on, while repeatedProcessorsWarning looks at the chosen list alone.
 */
#include "cli/system/topology.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/processor_selection.h"

namespace quarn::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Four cores of two SMT siblings each, numbered the way Linux often does (siblings n and
// n+4), with a gap in the system ids (cpu 2 offline) and processor 5 not allowed.
std::vector<SystemProcessor> smtMachine() {
    // The position is the library's number and the value is the system id, so they part from
    // position 2 on: system id 3 is processor 2 and system id 8 is processor 7. The sibling lists
    // below hold system ids.
    const std::uint32_t ids[] = {0, 1, 3, 4, 5, 6, 7, 8};
    const std::vector<std::vector<std::uint32_t>> siblings = {{0, 5}, {1, 6}, {3, 7}, {4, 8},
                                                              {0, 5}, {1, 6}, {3, 7}, {4, 8}};
    std::vector<SystemProcessor> system;
    for (std::size_t i = 0; i < 8; ++i) {
        SystemProcessor p;
        p.systemId = ids[i];
        // Positions i and i + 4 share a core, for example 1 and 5, in step with the sibling lists.
        p.core = static_cast<std::uint32_t>(i % 4);
        p.package = 0;
        p.siblings = siblings[i];
        p.available = i != 5;
        system.push_back(p);
    }
    return system;
}

TEST(Topology, NumbersProcessorsAcrossGroupsInOrder) {
    // Groups of 3 and 2 hold processors 0-2 and 3-4, so 3 is the first of group 1 and 5 is past
    // the end. The descriptions must cover the same total of five.
    const Topology topology({3, 2}, std::vector<SystemProcessor>(5));
    ASSERT_EQ(topology.processors().size(), 5u);
    EXPECT_EQ(topology.groupCount(), 2u);
    const Processor* p = topology.find(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->group, 1u);
    EXPECT_EQ(p->indexInGroup, 0u);
    EXPECT_EQ(topology.find(4)->indexInGroup, 1u);
    EXPECT_EQ(topology.find(5), nullptr);
}

TEST(Topology, SiblingsGetTheLibrarysNumbers) {
    const Topology topology({8}, smtMachine());
    // System ids 3 and 7 are processors 2 and 6.
    EXPECT_THAT(topology.find(2)->siblings, ElementsAre(2u, 6u));
    EXPECT_TRUE(topology.knowsCores());
    EXPECT_THAT(topology.available(), ElementsAre(0u, 1u, 2u, 3u, 4u, 6u, 7u));
}

TEST(Topology, OnePerCoreKeepsTheFirstAvailableSiblingOfEachCore) {
    const Topology topology({8}, smtMachine());
    EXPECT_THAT(topology.onePerCore(topology.available()), ElementsAre(0u, 1u, 2u, 3u));
    // The order of the list decides which sibling stays: 7 comes before 3 on the same core, so 3
    // is dropped, and 6 and 1 stand for their own cores.
    EXPECT_THAT(topology.onePerCore({7, 3, 6, 1}), ElementsAre(7u, 6u, 1u));
}

TEST(Topology, AMachineThatDoesNotDescribeItsCoresCountsEveryProcessorAsACore) {
    // Descriptions left at their defaults name no core. Treating "unknown" as one shared core
    // would shrink the selection to a single processor.
    const Topology topology({3}, std::vector<SystemProcessor>(3));
    EXPECT_FALSE(topology.knowsCores());
    EXPECT_THAT(topology.onePerCore({0, 1, 2}), ElementsAre(0u, 1u, 2u));
}

TEST(ProcessorSelection, ChoosesWhatTheOptionsAskFor) {
    const Topology topology({8}, smtMachine());
    Options options;
    EXPECT_THAT(chooseProcessors(options, topology).processors,
                ElementsAre(0u, 1u, 2u, 3u, 4u, 6u, 7u));
    options.selection = Selection::single;
    EXPECT_THAT(chooseProcessors(options, topology).processors, ElementsAre(0u));
    options.selection = Selection::physical;
    EXPECT_THAT(chooseProcessors(options, topology).processors, ElementsAre(0u, 1u, 2u, 3u));
    options.selection = Selection::list;
    // A list is taken as it stands, with its order and repeats, because each entry becomes a
    // worker; two workers on processor 7 are allowed here and only warned about elsewhere.
    options.cpus = {7, 7, 0};
    EXPECT_THAT(chooseProcessors(options, topology).processors, ElementsAre(7u, 7u, 0u));
}

TEST(ProcessorSelection, AListThatRepeatsProcessorsGetsAWarning) {
    const struct {
        std::vector<std::uint64_t> processors;
        const char* counts;  // null: no warning
    } cases[] = {
        {{7, 7, 0}, "(3 workers on 2 processors)"},
        {{0, 1, 0, 1}, "(4 workers on 2 processors)"},
        {{3, 1, 2}, nullptr},
        {{5}, nullptr},
    };
    for (const auto& c : cases) {
        // Workers are the entries and processors the distinct numbers among them: {7, 7, 0} gives
        // 3 and 2.
        const std::string warning = repeatedProcessorsWarning(c.processors);
        if (c.counts == nullptr) {
            EXPECT_EQ(warning, "");
        } else {
            EXPECT_THAT(warning, HasSubstr(c.counts));
            EXPECT_THAT(warning, HasSubstr("cannot be compared"));
        }
    }
}

TEST(ProcessorSelection, RefusesProcessorsThatCannotBeRunOn) {
    const Topology topology({8}, smtMachine());
    // Number 8 is a valid system id on this machine but not one of the library's numbers, which
    // end at 7, so it is refused. In the list of allowed processors 0-4 is written as a range and
    // the pair 6,7 is not.
    const struct {
        std::vector<std::uint64_t> cpus;
        const char* message;
    } cases[] = {
        {{8}, "processor 8 does not exist: this machine has processors 0-7"},
        {{0, 1000}, "processor 1000 does not exist"},
        {{5}, "processor 5 is not available to this process (it may run on 0-4,6,7)"},
    };
    for (const auto& c : cases) {
        Options options;
        options.selection = Selection::list;
        options.cpus = c.cpus;
        try {
            chooseProcessors(options, topology);
            // Reached when the call returns without throwing. An exception of another type is not
            // caught here, and GoogleTest then reports it as a failure.
            ADD_FAILURE() << "accepted " << c.message;
        } catch (const SelectionError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

}  // namespace
}  // namespace quarn::cli
