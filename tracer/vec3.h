#pragma once

#include <cmath>
#include <cstdint>

#include "tracer/surface.h"

namespace Native {

// Points, directions and colours. Every operation rounds each product and sum to float, in
// the order written: the last bit of the picture depends on it.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // 0 gives x, 1 gives y, anything else z.
    constexpr float operator[](int k) const { return k == 0 ? x : (k == 1 ? y : z); }

    Vec3& operator+=(const Vec3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }

    // sqrtf of x*x + y*y + z*z summed in that order (not dot(a, a), which sums z first).
    float length() const { return std::sqrt(x * x + y * y + z * z); }

    // One factor l / length, then three products: not three divisions.
    Vec3& normalize(float l = 1.0f) {
        const float f = l / length();
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
};

constexpr Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(const Vec3& a) { return {a.x * -1.0f, a.y * -1.0f, a.z * -1.0f}; }
constexpr Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vec3 operator*(float s, const Vec3& a) { return a * s; }

// Accumulated from 0 starting with the z term, then y, then x.
constexpr float dot(const Vec3& a, const Vec3& b) {
    float sum = 0.0f;
    sum = sum + a.z * b.z;
    sum = sum + a.y * b.y;
    sum = sum + a.x * b.x;
    return sum;
}

// Weights of a material's four shading terms: diffuse, specular, reflected, refracted.
struct Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

// A half-line. Every ray the tracer makes has a unit direction.
struct Ray {
    Vec3 origin;
    Vec3 direction;

    constexpr Ray() = default;
    constexpr Ray(const Vec3& origin_, const Vec3& direction_)
        : origin(origin_), direction(direction_) {}
};

// lo if lo > v, else hi if v > hi, else v: a NaN passes unchanged.
constexpr float clamp(float v, float lo, float hi) { return lo > v ? lo : (v > hi ? hi : v); }
constexpr float minOf(float a, float b) { return a > b ? b : a; }
constexpr float maxOf(float a, float b) { return b > a ? b : a; }

}  // namespace Native
