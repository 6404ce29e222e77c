#pragma once

#include <cstdint>

// The calls here are declared once: each goes through its entry of the active table of
// platform/backend.h, which the backend of the system being built for fills.
namespace Native::platform {

// Logical processors, presented the way the run driver counts them: in processor groups of
// at most 64, group 0 first. (Linux has no groups: one group when there are at most 64
// online processors, beyond that groups of 64 in CPU order.)
std::uint16_t activeProcessorGroupCount();
// Active processors of `group`; 0 for a group that does not exist.
std::uint32_t activeProcessorCount(std::uint16_t group);

// Where a thread may run: one group and a mask of processors within it.
struct GroupAffinity {
    std::uint64_t mask = 0;
    std::uint16_t group = 0;
    std::uint16_t reserved[3] = {0, 0, 0};
};

}  // namespace Native::platform
