/*
 * Presents the online CPUs as groups of 64 and turns a group and mask into a kernel affinity set.
 * Group counts, group sizes and pins start from the sorted list of onlineCpus, where a processor
 * is known by its position, which differs from its CPU number once a lower CPU is offline. Pinning
 * goes from that list and the thread's present affinity to its group, then to the chosen CPUs and
 * the kernel call. The list is read afresh each time, so no state is kept between calls.
 */
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "platform/backend.h"
#include "platform/linux/linux_system.h"

namespace Native::platform::linux_system {

namespace {

// Takes the number off the front of `text`; on failure both `text` and `out` are left as they
// were.
bool readNumber(std::string_view& text, int& out) {
    std::size_t digits = 0;
    long value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        // Tested after each digit, so `value` never grows past about ten million and cannot
        // overflow however long the digits run.
        if (value > 1 << 20) return false;  // far beyond any CPU number the kernel supports
        ++digits;
    }
    if (digits == 0) return false;
    out = static_cast<int>(value);
    text.remove_prefix(digits);
    return true;
}

// A dynamically sized cpu_set_t, because the fixed one stops at CPU 1023.
class CpuSet {
   public:
    // The size is in bytes, rounded up to whole mask words. A failed allocation leaves the pointer
    // null, so callers check valid() before using get().
    explicit CpuSet(int cpuCount)
        : count_(cpuCount < 1 ? 1 : cpuCount),
          set_(CPU_ALLOC(count_)),
          size_(CPU_ALLOC_SIZE(count_)) {
        if (set_) CPU_ZERO_S(size_, set_);
    }
    CpuSet(const CpuSet&) = delete;
    CpuSet& operator=(const CpuSet&) = delete;
    ~CpuSet() { CPU_FREE(set_); }

    bool valid() const { return set_ != nullptr; }
    cpu_set_t* get() const { return set_; }
    std::size_t size() const { return size_; }
    int count() const { return count_; }

   private:
    // Declared first because members are initialised in declaration order and the other two are
    // computed from it.
    int count_;
    cpu_set_t* set_;
    std::size_t size_;
};

int possibleCpuCount() {
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    return configured > 0 ? static_cast<int>(configured) : 1;
}

}  // namespace

std::vector<int> parseCpuList(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::vector<int> cpus;
    if (text.empty()) return cpus;
    for (;;) {
        int first = 0;
        // Also refuses an empty item, so "1," or "1,,2" makes the whole result empty.
        if (!readNumber(text, first)) return {};
        int last = first;
        if (!text.empty() && text.front() == '-') {
            text.remove_prefix(1);
            if (!readNumber(text, last) || last < first) return {};
        }
        for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
        if (text.empty()) return cpus;
        if (text.front() != ',') return {};
        text.remove_prefix(1);
    }
}

std::vector<int> onlineCpus() {
    std::vector<int> cpus;
    std::ifstream file("/sys/devices/system/cpu/online");
    if (file) {
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        cpus = parseCpuList(text);
        // Positions in this list define the groups, so it must be ascending and hold no CPU twice.
        std::sort(cpus.begin(), cpus.end());
        cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    }
    if (cpus.empty()) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        for (long cpu = 0; cpu < (online > 0 ? online : 1); ++cpu)
            cpus.push_back(static_cast<int>(cpu));
    }
    return cpus;
}

std::uint16_t groupCountFor(std::size_t cpuCount) {
    if (cpuCount <= kGroupSize) return 1;
    // Rounds up: 65 CPUs give (65 + 63) / 64 = 2 groups.
    return static_cast<std::uint16_t>((cpuCount + kGroupSize - 1) / kGroupSize);
}

std::uint32_t groupSizeFor(std::size_t cpuCount, std::uint16_t group) {
    const std::size_t first = static_cast<std::size_t>(group) * kGroupSize;
    if (first >= cpuCount) return 0;
    return static_cast<std::uint32_t>(std::min(kGroupSize, cpuCount - first));
}

std::vector<int> cpusOfMask(const std::vector<int>& cpus, std::uint16_t group, std::uint64_t mask) {
    const std::uint32_t size = groupSizeFor(cpus.size(), group);
    std::vector<int> chosen;
    for (std::uint32_t bit = 0; bit < kGroupSize; ++bit) {
        if ((mask >> bit & 1u) == 0) continue;
        // One bit outside the group voids the whole mask instead of shrinking it. With 100 CPUs,
        // group 1 has 36: mask 0x5 picks positions 64 and 66, while setting bit 36 gives an empty
        // list.
        if (bit >= size) return {};
        chosen.push_back(cpus[static_cast<std::size_t>(group) * kGroupSize + bit]);
    }
    return chosen;
}

std::uint16_t groupOfAffinity(const std::vector<int>& cpus, const std::vector<int>& allowed) {
    for (std::size_t position = 0; position < cpus.size(); ++position) {
        if (std::find(allowed.begin(), allowed.end(), cpus[position]) != allowed.end()) {
            return static_cast<std::uint16_t>(position / kGroupSize);
        }
    }
    return 0;
}

bool setAffinity(pthread_t thread, const std::vector<int>& cpuList) {
    if (cpuList.empty()) return false;
    const int highest = *std::max_element(cpuList.begin(), cpuList.end());
    // Sized for the highest CPU asked for as well, since CPU_SET_S silently ignores a number
    // beyond the set.
    CpuSet set(std::max(highest + 1, possibleCpuCount()));
    if (!set.valid()) return false;
    for (int cpu : cpuList) CPU_SET_S(static_cast<std::size_t>(cpu), set.size(), set.get());
    return pthread_setaffinity_np(thread, set.size(), set.get()) == 0;
}

std::vector<int> affinityOf(pthread_t thread) {
    std::vector<int> allowed;
    // The kernel refuses a set smaller than its own CPU mask: grow until it fits.
    for (int count = possibleCpuCount(); count <= 1 << 20; count *= 2) {
        CpuSet set(count);
        if (!set.valid()) break;
        const int result = pthread_getaffinity_np(thread, set.size(), set.get());
        if (result == EINVAL) continue;
        if (result != 0) break;
        // The allocation is rounded up to whole words, so the bits to scan come from its size, not
        // from `count`.
        for (int cpu = 0; cpu < static_cast<int>(set.size() * 8); ++cpu) {
            if (CPU_ISSET_S(static_cast<std::size_t>(cpu), set.size(), set.get()))
                allowed.push_back(cpu);
        }
        break;
    }
    return allowed;
}

// The calls of the table.
namespace {

bool pinCurrentThread(std::uint64_t mask) {
    // Like the system call it stands for, pinning fails rather than throws.
    try {
        const std::vector<int> cpus = onlineCpus();
        const pthread_t self = pthread_self();
        // The group is that of the lowest online CPU now allowed, so a thread confined to group 1
        // stays there when pinned again. If the affinity cannot be read, group 0 is taken.
        const std::uint16_t group = groupOfAffinity(cpus, affinityOf(self));
        return setAffinity(self, cpusOfMask(cpus, group, mask));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::int64_t currentProcessorId() {
    const int cpu = sched_getcpu();
    // This is the kernel's CPU number, not the position used for groups.
    return cpu < 0 ? -1 : cpu;
}

}  // namespace

}  // namespace Native::platform::linux_system

void Native::platform::fillProcessorCalls(Backend& table) {
    using linux_system::onlineCpus;
    table.activeProcessorGroupCount = [] {
        return linux_system::groupCountFor(onlineCpus().size());
    };
    table.activeProcessorCount = [](std::uint16_t group) {
        return linux_system::groupSizeFor(onlineCpus().size(), group);
    };
    table.pinCurrentThread = &linux_system::pinCurrentThread;
    table.currentProcessorId = &linux_system::currentProcessorId;
}
