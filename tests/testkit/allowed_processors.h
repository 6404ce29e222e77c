#pragma once

#include <sched.h>

#include <cstddef>
#include <cstdio>
#include <vector>

namespace testkit {

// The processors this process may run on (the system's numbers), in order: the tests run
// their workers there, since a container or `taskset` may leave out processor 0. Linux only.
inline std::vector<unsigned> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<unsigned> allowed;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return allowed;
    for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
    }
    return allowed;
}

// Whether this process may use `count` processors; when not, says on standard error that a
// case of that many is not tested.
inline bool mayUseProcessors(std::size_t count) {
    const std::size_t allowed = allowedProcessors().size();
    if (allowed >= count) return true;
    std::fprintf(stderr, "note: %zu processors are not tested: this process may use %zu\n", count,
                 allowed);
    return false;
}

}  // namespace testkit
