/*
 * Checks how a core index entry becomes a processor group and an affinity mask. readGroupTable
 * asks the platform for the group sizes, resolveCoreIndex counts the entry off against them, and
 * groupAffinityOf turns a valid result into the mask for a thread. The resolving cases use tables
 * built by hand, while the reading test replaces the platform's answers through PlatformOverride.
 */
#include "driver/processor_placement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/testkit/platform_override.h"

namespace Native {
namespace {

// The group count is given apart from the sizes, so a table can claim no group at all; sizes not
// named stay 0.
GroupTable table(std::uint16_t count, std::uint32_t g0, std::uint32_t g1 = 0, std::uint32_t g2 = 0,
                 std::uint32_t g3 = 0) {
    GroupTable groups;
    groups.groupCount = count;
    groups.processorCount[0] = g0;
    groups.processorCount[1] = g1;
    groups.processorCount[2] = g2;
    groups.processorCount[3] = g3;
    return groups;
}

TEST(ResolveCoreIndex, CountsEntriesOffAgainstTheGroups) {
    struct Case {
        GroupTable groups;
        std::uint64_t entry;
        bool valid;
        std::uint16_t group;
        std::uint64_t processor;  // or the entry left over
        std::uint64_t mask;
    };
    // Entry 45 passes the 40 of group 0 and leaves 5, so group 1 with mask 1 << 5 = 0x20. Entry 70
    // passes both groups and leaves 70 - 40 - 24 = 6. An entry of no group gets group 4, one past
    // the last place in the table, even when there are just two groups.
    const GroupTable twoGroups = table(2, 40, 24);
    const GroupTable fourFull = table(4, 64, 64, 64, 64);
    const Case cases[] = {
        {twoGroups, 5, true, 0, 5, 0x20},
        {twoGroups, 45, true, 1, 5, 0x20},
        {twoGroups, 63, true, 1, 23, std::uint64_t{1} << 23},
        {twoGroups, 64, false, 4, 0, 0},
        {twoGroups, 70, false, 4, 6, 0},
        {fourFull, 255, true, 3, 63, std::uint64_t{1} << 63},
        {fourFull, 256, false, 4, 0, 0},
        // One group: no range check, only the processor mod 64 reaches the mask.
        {table(1, 15), 70, true, 0, 70, 0x40},
        {table(1, 15), 3, true, 0, 3, 0x8},
        {table(0, 0), 2, true, 0, 2, 0x4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "entry " << c.entry << " of " << c.groups.groupCount << " groups");
        const CoreResolution where = resolveCoreIndex(c.groups, c.entry);
        EXPECT_EQ(where.valid, c.valid);
        EXPECT_EQ(where.group, c.group);
        EXPECT_EQ(where.processor, c.processor);
        // An entry that was not resolved has no mask to check. With one group, entry 70 keeps 70
        // as its processor but sets bit 70 mod 64 = 6, which is 0x40.
        if (c.valid) {
            const platform::GroupAffinity affinity = groupAffinityOf(where);
            EXPECT_EQ(affinity.mask, c.mask);
            EXPECT_EQ(affinity.group, c.group);
        }
    }
}

TEST(ReadGroupTable, CapsTheGroupsAtFourAndAsksForAllFourCounts) {
    testkit::PlatformOverride platform;
    platform.topology({10, 20, 30, 40, 50, 60});
    const GroupTable groups = readGroupTable();
    EXPECT_EQ(groups.groupCount, 4);
    EXPECT_THAT(groups.processorCount, ::testing::ElementsAre(10, 20, 30, 40));

    platform.topology({12});
    // The first reading has left its queries in this shared record; without clearing it the list
    // below would hold those too.
    testkit::PlatformOverride::state().countQueries.clear();
    const GroupTable single = readGroupTable();
    EXPECT_EQ(single.groupCount, 1);
    EXPECT_THAT(single.processorCount, ::testing::ElementsAre(12, 0, 0, 0));
    EXPECT_THAT(testkit::PlatformOverride::state().countQueries,
                ::testing::ElementsAre(0, 1, 2, 3));
}

}  // namespace
}  // namespace Native
