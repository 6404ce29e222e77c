#include "scene/scene_variant.h"

#include <cstddef>

#include "scene/floor.h"
#include "tracer/float_math.h"

namespace Native {

namespace {

// SplitMix64: a stream of well-mixed 64-bit values from any number, 0 included.
class VariantStream {
   public:
    explicit VariantStream(std::uint64_t number) : state_(number) {}

    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15u;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    // A value in [-bound, bound): 24 random bits make a float in [-1, 1) exactly, and one
    // product rounds it.
    float within(float bound) {
        const auto bits = static_cast<std::int32_t>(next() >> 40);
        return (static_cast<float>(bits) / 8388608.0f - 1.0f) * bound;
    }

    Vec3 within(const float (&bound)[3]) {
        const float x = within(bound[0]);
        const float y = within(bound[1]);
        const float z = within(bound[2]);
        return {x, y, z};
    }

   private:
    std::uint64_t state_;
};

// The rotation of the quaternion (1, x, y, z), which need not be of unit length, as the rows
// of its matrix: rational in x, y and z, computed in double and rounded once to float.
void turnOf(const Vec3& q, Vec3 (&rows)[3]) {
    const double x = q.x;
    const double y = q.y;
    const double z = q.z;
    const double w = 1.0;
    const double s = 2.0 / (((w * w + x * x) + y * y) + z * z);
    const auto f = [](double v) { return static_cast<float>(v); };
    rows[0] = {f(1.0 - s * (y * y + z * z)), f(s * (x * y - z * w)), f(s * (x * z + y * w))};
    rows[1] = {f(s * (x * y + z * w)), f(1.0 - s * (x * x + z * z)), f(s * (y * z - x * w))};
    rows[2] = {f(s * (x * z - y * w)), f(s * (y * z + x * w)), f(1.0 - s * (x * x + y * y))};
}

double squaredDistance(const Vec3& a, const Vec3& b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const double dz = static_cast<double>(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz;
}

constexpr int kAttempts = 16;  // moves tried for each sphere

}  // namespace

bool sphereInView(const Vec3& center, float radius, const Vec3& position, const Vec3 (&turn)[3],
                  float fieldOfView, double aspect) {
    // The centre in the camera's frame: the turn's transpose applied to the offset.
    const double ox = static_cast<double>(center.x) - position.x;
    const double oy = static_cast<double>(center.y) - position.y;
    const double oz = static_cast<double>(center.z) - position.z;
    double q[3];
    for (int k = 0; k < 3; ++k) {
        q[k] = static_cast<double>(turn[0][k]) * ox + static_cast<double>(turn[1][k]) * oy +
               static_cast<double>(turn[2][k]) * oz;
    }
    const double r = radius;
    const double depth = -q[2] - r;  // of the sphere's nearest point along the view
    if (!(depth > 1.0)) return false;
    // Conservative: the box around the sphere, at its nearest depth, fits in the view.
    const double tanV = static_cast<double>(fmath::tan(fieldOfView * 0.5f));
    const double tanH = tanV * aspect;
    const double x = q[0] < 0.0 ? -q[0] : q[0];
    const double y = q[1] < 0.0 ? -q[1] : q[1];
    return x + r < tanH * depth && y + r < tanV * depth;
}

SceneVariant deriveSceneVariant(std::uint64_t number, const std::vector<Sphere>& spheres,
                                float fieldOfView, double aspect) {
    VariantStream stream(number);
    SceneVariant v;
    v.lightSeed = static_cast<std::uint32_t>(stream.next() >> 32);
    v.cameraPosition = stream.within(kCameraMove);
    turnOf(stream.within(kCameraTurn), v.cameraTurn);

    for (const Sphere& sphere : spheres) v.sphereCenters.push_back(sphere.center);
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        const float radius = spheres[i].radius;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const Vec3 move = stream.within(kSphereMove);
            const Vec3 c = spheres[i].center + move;
            bool fits =
                static_cast<double>(c.y) - radius >= kFloorY + kFloorClearance &&
                sphereInView(c, radius, v.cameraPosition, v.cameraTurn, fieldOfView, aspect);
            // Against every other sphere where it stands now: moved already, or not yet.
            for (std::size_t j = 0; j < spheres.size() && fits; ++j) {
                if (j == i) continue;
                const double gap = static_cast<double>(radius) + spheres[j].radius + kSphereGap;
                fits = squaredDistance(c, v.sphereCenters[j]) > gap * gap;
            }
            if (fits) {
                v.sphereCenters[i] = c;
                break;
            }
        }
    }
    return v;
}

}  // namespace Native
