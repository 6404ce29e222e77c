#pragma once

#include <bit>
#include <cstdint>

namespace Native {

// The floor: a bounded checkered rectangle in the plane y = -4 that exists only in the
// scene's intersect (and its batch twin in the tracer).
inline constexpr float kFloorY = -4.0f;
inline constexpr float kFloorHalfWidth = 10.0f;    // |x| < 10
inline constexpr float kFloorHalfDepth = 20.0f;    // |z| < 20
inline constexpr double kFloorMinSlope = 0.001;    // |direction.y| must exceed this, in double
inline constexpr float kMaxHitDistance = 1000.0f;  // hits at this distance or farther do not count
// The greys of the checker squares: a square is odd or even by the parity of its two
// truncated coordinates' difference.
inline constexpr float kFloorGreyOdd = 0.2f;
inline constexpr float kFloorGreyEven = 0.1f;

// The largest float not above kFloorMinSlope. The double 0.001 is no float, so for every
// float y (NaN included) |y| > kFloorMinSlope in double exactly when |y| > this in float.
inline constexpr float kFloorMinSlopeFloat =
    static_cast<double>(static_cast<float>(kFloorMinSlope)) > kFloorMinSlope
        ? std::bit_cast<float>(std::bit_cast<std::uint32_t>(static_cast<float>(kFloorMinSlope)) -
                               1u)
        : static_cast<float>(kFloorMinSlope);
static_assert(static_cast<double>(kFloorMinSlopeFloat) < kFloorMinSlope &&
              static_cast<double>(std::bit_cast<float>(
                  std::bit_cast<std::uint32_t>(kFloorMinSlopeFloat) + 1u)) > kFloorMinSlope);

}  // namespace Native
