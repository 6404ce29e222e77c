/*
 * Reads the steady clock, which never runs backwards, as a signed nanosecond count.
 */
#include "platform/clock.h"

#include <chrono>

namespace Native::platform {

std::int64_t nowNs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
}

}  // namespace Native::platform
