#pragma once

// Constants of the tracer's surfaces that both the scalar code and the batch kernels read.
// Constants only: the batch kernels are compiled with their own instruction-set flags, so
// nothing here may be a function that another file could share with them.

#include <limits>

namespace Native {

// The distance that means "nothing hit yet": the largest finite float.
inline constexpr float kNoHit = std::numeric_limits<float>::max();

// How far a new ray's origin is moved off the surface, along the normal.
inline constexpr float kSurfaceOffset = 0.001f;

}  // namespace Native
