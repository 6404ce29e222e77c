/*
 * Routes the platform calls for processors, threads and the CPU vendor through a table of
 * callables. One constant table is filled on first use, and a changeable copy of it is what the
 * free functions below look up at each call. Replacing an entry in that copy therefore redirects
 * later calls without touching their callers.
 */
#include "platform/backend.h"

#include <exception>

#include "platform/cpu_id.h"
#include "platform/processors.h"
#include "platform/threads.h"

namespace Native::platform {

const Backend& systemBackend() {
    static const Backend filled = [] {
        // Value-initialised, so an entry that none of the three fills sets is not left
        // indeterminate.
        Backend table{};
        fillProcessorCalls(table);
        fillThreadCalls(table);
        fillCpuIdCalls(table);
        return table;
    }();
    return filled;
}

Backend& activeBackend() {
    // A copy, so changes made through the returned reference leave systemBackend() intact to
    // restore from. Initialisation is thread-safe; later writes take no lock.
    static Backend active = systemBackend();
    return active;
}

std::uint16_t activeProcessorGroupCount() { return activeBackend().activeProcessorGroupCount(); }

std::uint32_t activeProcessorCount(std::uint16_t group) {
    return activeBackend().activeProcessorCount(group);
}

ThreadHandle beginThreadSuspended(ThreadProc proc, void* argument) {
    return activeBackend().beginThreadSuspended(proc, argument);
}

bool setThreadGroupAffinity(ThreadHandle thread, const GroupAffinity& affinity) {
    return activeBackend().setThreadGroupAffinity(thread, affinity);
}

void resumeThread(ThreadHandle thread) { activeBackend().resumeThread(thread); }

bool waitForThread(ThreadHandle thread, std::uint32_t milliseconds) {
    return activeBackend().waitForThread(thread, milliseconds);
}

void closeThreadHandle(ThreadHandle thread) { activeBackend().closeThreadHandle(thread); }

bool pinCurrentThread(std::uint64_t mask) { return activeBackend().pinCurrentThread(mask); }

std::int64_t currentProcessorId() { return activeBackend().currentProcessorId(); }

void sleepMilliseconds(std::uint32_t milliseconds) {
    activeBackend().sleepMilliseconds(milliseconds);
}

void endCurrentThread(std::uint32_t exitCode) {
    activeBackend().endCurrentThread(exitCode);
    // Reached only if the table's entry returns: control must not go back to the caller.
    std::terminate();
}

std::array<char, 12> cpuVendor() { return activeBackend().cpuVendor(); }

}  // namespace Native::platform
