// Windows: the host name and the memory from the system; clocks, load and temperatures are
// not read here, so they stay empty.
#include "cli/system/run_conditions.h"

#include <windows.h>

namespace quarn::cli {

RunConditions readRunConditions(const std::vector<std::uint64_t>& processors,
                                const std::vector<std::uint32_t>&, std::uint32_t) {
    RunConditions c;
    c.timestampUtc = utcTimestamp();
    char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof host;
    if (GetComputerNameA(host, &size)) c.hostName.assign(host, size);
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) c.memoryBytes = memory.ullTotalPhys;
    for (const std::uint64_t processor : processors) {
        ProcessorConditions p;
        p.processor = processor;
        c.processors.push_back(p);
    }
    return c;
}

}  // namespace quarn::cli
