#pragma once

#include <cstdint>

namespace Native {

// The one channel from the benchmark to its host. A null callback means none is
// registered: every sender tests for null and then sends nothing. The text of a
// LOG_MESSAGE belongs to the sender and is valid only until the callback returns.
using EventCallbackFn = void (*)(std::int32_t type, std::int32_t param1, const char* param2);

// param1: percentage of the run's work items finished (0..100); param2: null.
inline constexpr std::int32_t PROGRESS_EVENT = 0;
// param1: 0; param2: one NUL-terminated ASCII line.
inline constexpr std::int32_t LOG_MESSAGE = 1;

}  // namespace Native
