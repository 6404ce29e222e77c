#pragma once

// The Windows side of the platform layer: thin calls of the Win32 and C runtime services,
// one per operation of processors.h, threads.h and cpu_id.h. The clock (clock.cpp) declares
// nothing here but the conversion of its counter, which the tests check.

#include <array>
#include <cstdint>

#include "platform/processors.h"
#include "platform/threads.h"

namespace Native::platform::win32_system {

// Nanoseconds of a performance counter reading. The count is split into whole seconds and
// the rest, so that neither product can overflow 64 bits for any counter value and any
// frequency below 9.2 GHz. REQUIRES: frequency > 0, counter >= 0.
constexpr std::int64_t counterToNanoseconds(std::int64_t counter, std::int64_t frequency) {
    constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
    return counter / frequency * kNanosecondsPerSecond +
           counter % frequency * kNanosecondsPerSecond / frequency;
}

std::uint16_t activeProcessorGroupCount();
std::uint32_t activeProcessorCount(std::uint16_t group);

ThreadHandle beginThreadSuspended(ThreadProc proc, void* argument);
bool setThreadGroupAffinity(ThreadHandle thread, const GroupAffinity& affinity);
void resumeThread(ThreadHandle thread);
bool waitForThread(ThreadHandle thread, std::uint32_t milliseconds);
void closeThreadHandle(ThreadHandle thread);
bool pinCurrentThread(std::uint64_t mask);
std::int64_t currentProcessorId();
void sleepMilliseconds(std::uint32_t milliseconds);
[[noreturn]] void endCurrentThread(std::uint32_t exitCode);

std::array<char, 12> cpuVendor();

}  // namespace Native::platform::win32_system
