/*
 * Checks how the kernel's flat list of online CPUs is presented as processor groups of up to 64.
 * The tests go from parsing the list text, through group counts and sizes, to turning a group and
 * mask into CPU numbers and back. Groups are cut by position in the online list, not by CPU
 * number, so the two differ once a CPU is missing. The last test applies the same rules to the
 * running machine.
 */
#include "platform/processors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/linux/linux_system.h"

namespace Native::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(LinuxCpuList, ReadsTheKernelsListFormat) {
    EXPECT_THAT(linux_system::parseCpuList("0-14\n"),
                ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14));
    EXPECT_THAT(linux_system::parseCpuList("0-2,8,10-11"), ElementsAre(0, 1, 2, 8, 10, 11));
    EXPECT_THAT(linux_system::parseCpuList("5"), ElementsAre(5));
    // One bad part empties the whole result: "1," does not give CPU 1, and a descending range is
    // not swapped.
    for (const char* malformed : {"", "\n", "a", "3-1", "1,", "1-", "-1", "1;2"}) {
        EXPECT_THAT(linux_system::parseCpuList(malformed), IsEmpty()) << '"' << malformed << '"';
    }
}

TEST(LinuxProcessorGroups, OneGroupUpTo64ThenGroupsOf64) {
    struct Case {
        std::size_t cpus;
        std::uint16_t groups;
        std::vector<std::uint32_t> sizes;  // of groups 0 .. 3
    };
    // For example, 130 CPUs make 64 + 64 + 2, so three groups, and group 3 has size 0. With 300
    // there is a fifth group, beyond the four sizes compared.
    const Case cases[] = {
        {1, 1, {1, 0, 0, 0}},   {15, 1, {15, 0, 0, 0}},   {64, 1, {64, 0, 0, 0}},
        {65, 2, {64, 1, 0, 0}}, {130, 3, {64, 64, 2, 0}}, {300, 5, {64, 64, 64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpus);
        EXPECT_EQ(linux_system::groupCountFor(c.cpus), c.groups);
        for (std::uint16_t g = 0; g < 4; ++g)
            EXPECT_EQ(linux_system::groupSizeFor(c.cpus, g), c.sizes[g]);
    }
}

TEST(LinuxProcessorGroups, MapsAGroupsProcessorsToOnlineCpusInOrder) {
    // 130 online CPUs with a gap: 0-3 and 8-133.
    std::vector<int> cpus = {0, 1, 2, 3};
    for (int cpu = 8; cpu < 134; ++cpu) cpus.push_back(cpu);
    // Bit b of group g means list position 64 * g + b. Mask 0x30 is positions 4 and 5, which hold
    // CPUs 8 and 9 because of the gap; group 1, bit 0 is position 64, CPU 68.
    EXPECT_THAT(linux_system::cpusOfMask(cpus, 0, 0x30), ElementsAre(8, 9));
    EXPECT_THAT(linux_system::cpusOfMask(cpus, 1, 0x1), ElementsAre(68));
    EXPECT_THAT(linux_system::cpusOfMask(cpus, 2, 0x3), ElementsAre(132, 133));
    EXPECT_THAT(linux_system::cpusOfMask(cpus, 2, 0x4), IsEmpty()) << "group 2 has two processors";
    EXPECT_THAT(linux_system::cpusOfMask(cpus, 3, 0x1), IsEmpty()) << "there is no group 3";
    EXPECT_THAT(linux_system::cpusOfMask(cpus, 0, 0), IsEmpty());

    // CPU 70 is at position 66, and 66 / 64 gives group 1.
    EXPECT_EQ(linux_system::groupOfAffinity(cpus, {70, 71}), 1);
    EXPECT_EQ(linux_system::groupOfAffinity(cpus, {133, 2}), 0) << "the lowest allowed CPU decides";
    EXPECT_EQ(linux_system::groupOfAffinity(cpus, {5}), 0) << "no online CPU allowed: group 0";
}

TEST(LinuxProcessorGroups, ThisMachineIsPresentedByItsOnlineCpus) {
    const std::size_t online = linux_system::onlineCpus().size();
    ASSERT_GT(online, 0u);
    const std::uint16_t groups = activeProcessorGroupCount();
    EXPECT_EQ(groups, linux_system::groupCountFor(online));
    std::size_t total = 0;
    for (std::uint16_t g = 0; g < 4; ++g) total += activeProcessorCount(g);
    // The loop adds up four groups, at most 4 * 64 = 256 processors, so a larger machine is
    // compared with that limit.
    EXPECT_EQ(total, std::min<std::size_t>(online, 256));
    EXPECT_EQ(activeProcessorCount(groups), 0u) << "the group after the last has no processors";
}

}  // namespace
}  // namespace Native::platform
