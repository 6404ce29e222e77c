#pragma once

// The Linux side of the platform layer: what its calls (processors.cpp, threads.cpp and
// cpu_id.cpp fill them into the table of platform/backend.h) are made of. Linux has no
// processor groups: the online CPUs are presented in CPU order as groups of at most 64 (a
// single group when there are at most 64), and processor i of group g stands for the online
// CPU at position g * 64 + i. The processor's vendor: on x86-64 the identification
// instruction's string; on aarch64, which has no such string, one formed from the
// implementer code of the main ID register MIDR_EL1 (midrVendor), read with the instruction
// when the kernel allows it, else from sysfs, else from /proc/cpuinfo.

#include <pthread.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/processors.h"
#include "platform/threads.h"

namespace Native::platform::linux_system {

inline constexpr std::size_t kGroupSize = 64;

// The CPU numbers of a kernel CPU list such as "0-3,8,10-11\n", in the order written;
// empty when the text is not such a list.
std::vector<int> parseCpuList(std::string_view text);
// The online CPUs in CPU order (never empty: falls back to 0 .. n-1 of the online count).
std::vector<int> onlineCpus();

// Groups and group sizes for `cpuCount` online CPUs.
std::uint16_t groupCountFor(std::size_t cpuCount);
std::uint32_t groupSizeFor(std::size_t cpuCount, std::uint16_t group);
// The CPUs standing for the set bits of `mask` in `group`; empty when the mask is empty or
// names a processor the group does not have.
std::vector<int> cpusOfMask(const std::vector<int>& cpus, std::uint16_t group, std::uint64_t mask);
// The group of the lowest online CPU in `allowed` (a thread's affinity); 0 when none is.
std::uint16_t groupOfAffinity(const std::vector<int>& cpus, const std::vector<int>& allowed);

// Restricts `thread` to `cpuList`; false when the list is empty or the kernel refuses.
bool setAffinity(pthread_t thread, const std::vector<int>& cpuList);
// The CPUs `thread` may run on.
std::vector<int> affinityOf(pthread_t thread);

// "ARM64 MIDR" and the implementer code in two upper-case hex digits: "ARM64 MIDR41".
std::array<char, 12> midrVendor(std::uint32_t implementer);
// The implementer code (bits 31-24) of a MIDR_EL1 value as sysfs writes it
// ("0x00000000410fd083\n"); -1 when the text is no such value.
int implementerOfMidrText(std::string_view text);
// The implementer code of the first "CPU implementer : 0x41" line of /proc/cpuinfo's text;
// -1 when there is none.
int implementerOfCpuinfo(std::string_view text);

}  // namespace Native::platform::linux_system
