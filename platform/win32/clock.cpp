#include "platform/clock.h"

#include <windows.h>

#include "platform/win32/win32_system.h"

namespace Native::platform {

std::int64_t nowNs() {
    // The frequency is fixed at boot, so it is read once.
    static const std::int64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<std::int64_t>(value.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return win32_system::counterToNanoseconds(counter.QuadPart, frequency);
}

}  // namespace Native::platform
