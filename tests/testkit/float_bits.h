#pragma once

// Bit-for-bit comparison of floats, as the tracer's results must match.

#include <bit>
#include <cstdint>

namespace Native::testkit {

// The same bits, or both NaN (a NaN's sign and payload are not part of any result).
inline bool same(float a, float b) {
    return (a != a && b != b) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace Native::testkit
