/*
 * Turns a processor number counted across groups into a one-bit affinity: the group counts are
 * read once, then each entry is located and its mask built.
 */
#include "driver/processor_placement.h"

#include <algorithm>

namespace Native {

GroupTable readGroupTable() {
    GroupTable groups;
    groups.groupCount =
        std::min<std::uint16_t>(platform::activeProcessorGroupCount(), GroupTable::kMaxGroups);
    for (std::uint16_t g = 0; g < GroupTable::kMaxGroups; ++g) {
        groups.processorCount[g] = platform::activeProcessorCount(g);
    }
    return groups;
}

CoreResolution resolveCoreIndex(const GroupTable& groups, std::uint64_t entry) {
    CoreResolution where;
    if (groups.groupCount <= 1) {
        where.valid = true;
        where.processor = entry;
        return where;
    }
    for (std::uint16_t g = 0; g < GroupTable::kMaxGroups; ++g) {
        // With counts 64 and 32, entry 70 fails here, drops to 6 and becomes processor 6 of group
        // 1.
        if (entry < groups.processorCount[g]) {
            where.valid = true;
            where.group = g;
            where.processor = entry;
            return where;
        }
        entry -= groups.processorCount[g];
    }
    where.group = GroupTable::kMaxGroups;
    where.processor = entry;
    return where;
}

platform::GroupAffinity groupAffinityOf(const CoreResolution& where) {
    platform::GroupAffinity affinity;
    // The modulo keeps the shift below 64, where it is defined; unchecked processor 70 of a single
    // group gives bit 6.
    affinity.mask = std::uint64_t{1} << (where.processor % 64);
    affinity.group = where.group;
    return affinity;
}

}  // namespace Native
