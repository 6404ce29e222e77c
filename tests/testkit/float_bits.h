#pragma once

// Bit-for-bit comparison of floats, as the tracer's results must match, and what the tests
// need around it: exact printing and a float's neighbours.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "tracer/vec3.h"

namespace Native::testkit {

// The same bits, or both NaN (a NaN's sign and payload are not part of any result).
inline bool same(float a, float b) {
    return (a != a && b != b) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
inline bool same(const Vec3& a, const Vec3& b) {
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

// Exact, in hexadecimal.
inline std::string show(float v) {
    char text[48];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
    return text;
}
inline std::string show(const Vec3& v) {
    char text[160];
    std::snprintf(text, sizeof text, "(%a, %a, %a)", static_cast<double>(v.x),
                  static_cast<double>(v.y), static_cast<double>(v.z));
    return text;
}

// The next float above and below v.
inline float nextUp(float v) { return std::nextafter(v, std::numeric_limits<float>::infinity()); }
inline float nextDown(float v) {
    return std::nextafter(v, -std::numeric_limits<float>::infinity());
}

}  // namespace Native::testkit
