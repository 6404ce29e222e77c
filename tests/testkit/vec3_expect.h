#pragma once

// Comparisons of whole vectors that name the vector (`what`) when one component is off.

#include <gtest/gtest.h>

#include "tracer/vec3.h"

namespace Native::testkit {

// Every component equal, as the single-precision arithmetic must leave it.
inline void expectVec(const Vec3& actual, const Vec3& expected, const char* what) {
    EXPECT_EQ(actual.x, expected.x) << what;
    EXPECT_EQ(actual.y, expected.y) << what;
    EXPECT_EQ(actual.z, expected.z) << what;
}

inline void expectVecNear(const Vec3& actual, const Vec3& expected, float tolerance,
                          const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

}  // namespace Native::testkit
