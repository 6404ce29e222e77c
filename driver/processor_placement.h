#pragma once

#include <cstdint>

#include "platform/processors.h"

namespace Native {

// The processor groups a run can address: at most four.
struct GroupTable {
    static constexpr std::uint16_t kMaxGroups = 4;
    std::uint16_t groupCount = 0;                             // active groups, capped at kMaxGroups
    std::uint32_t processorCount[kMaxGroups] = {0, 0, 0, 0};  // 0 for a missing group
};

// Reads the table from the platform: the group count and the counts of groups 0 to 3.
GroupTable readGroupTable();

// Where an affinityMasks entry (a processor number counted across the groups) points.
struct CoreResolution {
    bool valid = false;
    std::uint16_t group = 0;      // valid: the group; else kMaxGroups, the group index reached
    std::uint64_t processor = 0;  // valid: number within the group; else the entry left over
                                  // after subtracting the counts of all four groups
};

// With one group (or none) every entry is processor `entry` of group 0, unchecked; else the
// entry is counted off against groups 0, 1, 2, 3 in turn.
CoreResolution resolveCoreIndex(const GroupTable& groups, std::uint64_t entry);

// The group affinity of a valid resolution: one bit, processor mod 64, in its group.
platform::GroupAffinity groupAffinityOf(const CoreResolution& where);

}  // namespace Native
