#pragma once

// The Windows side of the platform layer: thin calls of the Win32 and C runtime services,
// which processors.cpp, threads.cpp and cpu_id.cpp fill into the table of
// platform/backend.h. What is declared here is the clock's conversion of its counter
// (clock.cpp), which the tests check.

#include <cstdint>

namespace Native::platform::win32_system {

// Nanoseconds of a performance counter reading. The count is split into whole seconds and
// the rest, so that neither product can overflow 64 bits for any counter value and any
// frequency below 9.2 GHz. REQUIRES: frequency > 0, counter >= 0.
constexpr std::int64_t counterToNanoseconds(std::int64_t counter, std::int64_t frequency) {
    constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
    return counter / frequency * kNanosecondsPerSecond +
           counter % frequency * kNanosecondsPerSecond / frequency;
}

}  // namespace Native::platform::win32_system
