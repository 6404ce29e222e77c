#pragma once

// The processors a run can address on this machine: those of the first four groups, numbered
// across the groups as the affinity entries number them.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver/processor_placement.h"
#include "platform/processors.h"

namespace Native::testkit {

inline std::uint64_t addressableProcessorCount() {
    std::uint64_t count = 0;
    const std::uint16_t groups =
        std::min(platform::activeProcessorGroupCount(), GroupTable::kMaxGroups);
    for (std::uint16_t g = 0; g < groups; ++g) count += platform::activeProcessorCount(g);
    return count;
}

// Every one of them, in order: the affinity entries 0 .. count-1.
inline std::vector<std::uint64_t> addressableProcessors() {
    std::vector<std::uint64_t> entries(addressableProcessorCount());
    for (std::uint64_t i = 0; i < entries.size(); ++i) entries[i] = i;
    return entries;
}

}  // namespace Native::testkit
