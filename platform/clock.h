#pragma once

#include <cstdint>

namespace Native::platform {

// Nanoseconds of the monotonic high-resolution clock. Only differences mean anything.
std::int64_t nowNs();

}  // namespace Native::platform
