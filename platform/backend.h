#pragma once

#include <array>
#include <cstdint>

#include "platform/processors.h"
#include "platform/threads.h"

namespace Native::platform {

// The operating-system services behind processors.h, threads.h and cpu_id.h, one entry per
// call. Every one of those calls goes through the active table, so a test can stand in for
// a machine the library is not running on (another processor topology, a thread creation
// that fails, another vendor) while the product keeps its one code path.
struct Backend {
    std::uint16_t (*activeProcessorGroupCount)();
    std::uint32_t (*activeProcessorCount)(std::uint16_t group);
    ThreadHandle (*beginThreadSuspended)(ThreadProc proc, void* argument);
    bool (*setThreadGroupAffinity)(ThreadHandle thread, const GroupAffinity& affinity);
    void (*resumeThread)(ThreadHandle thread);
    bool (*waitForThread)(ThreadHandle thread, std::uint32_t milliseconds);
    void (*closeThreadHandle)(ThreadHandle thread);
    bool (*pinCurrentThread)(std::uint64_t mask);
    std::int64_t (*currentProcessorId)();
    void (*sleepMilliseconds)(std::uint32_t milliseconds);
    // Must not return (a replacement that returns terminates the process).
    void (*endCurrentThread)(std::uint32_t exitCode);
    std::array<char, 12> (*cpuVendor)();
};

// The services of the system the library was built for.
const Backend& systemBackend();

// The table in use: a copy of systemBackend() until someone replaces entries. Replace
// entries only while no thread of the library runs (between runs); restore them the same way.
Backend& activeBackend();

}  // namespace Native::platform
