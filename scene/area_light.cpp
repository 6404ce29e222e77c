// Scene::sampleAreaLight: the box light broken into one jittered point light per cell.
#include <cstdint>
#include <random>

#include "scene/scene.h"
#include "tracer/float_math.h"

namespace Native {

namespace {

// One generator output x to a float in [0, 1]: x rounded to the nearest float, divided by
// 2^32. Outputs from 2^32 - 128 up round to 2^32 and give exactly 1; there is no clamp.
float draw(std::mt19937& generator) {
    const auto x = static_cast<std::uint32_t>(generator());
    return static_cast<float>(x) / 4294967296.0f;
}

// Cells along one axis: c * extent + 0.5 truncated; 0 becomes 1, a negative count stays.
std::int32_t cellCount(float c, float extent) {
    const auto n = static_cast<std::int32_t>(c * extent + 0.5f);
    return n == 0 ? 1 : n;
}

// Centre of cell i of n over [lo, lo + extent], moved by (u - 0.5) / n scene units: the
// displacement is not scaled by the extent, so on a thin axis it exceeds the cell.
float jittered(std::int32_t i, std::int32_t n, float extent, float lo, float u) {
    const float fn = static_cast<float>(n);
    return (((static_cast<float>(i) + 0.5f) / fn) * extent + lo) + (1.0f / fn) * (u - 0.5f);
}

}  // namespace

void Scene::sampleAreaLight(const Vec3& center, const Vec3& size, float intensity, float density,
                            std::uint32_t seed) {
    std::mt19937 generator(seed);

    const Vec3 half = size * 0.5f;
    const Vec3 lo = center - half;
    const Vec3 hi = center + half;
    const Vec3 extent = hi - lo;  // not `size`: for the default box's y it is 0.19999981

    const float c = fmath::cbrt(density);
    const std::int32_t nx = cellCount(c, extent.x);
    const std::int32_t ny = cellCount(c, extent.y);
    const std::int32_t nz = cellCount(c, extent.z);

    // Wrapping product, so that absurd densities cannot overflow a signed integer.
    const auto cells =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(nx) * static_cast<std::uint32_t>(ny) *
                                  static_cast<std::uint32_t>(nz));
    const float share = intensity / static_cast<float>(cells);
    if (nx > 0 && ny > 0 && nz > 0) {
        lights.reserve(lights.size() + static_cast<std::size_t>(cells));
    }

    // x slowest, z fastest; one draw per x slab before its rows, one per row before its
    // lights, one per light. This interleaving fixes every position.
    for (std::int32_t i = 0; i < nx; ++i) {
        const float x = jittered(i, nx, extent.x, lo.x, draw(generator));
        for (std::int32_t j = 0; j < ny; ++j) {
            const float y = jittered(j, ny, extent.y, lo.y, draw(generator));
            for (std::int32_t k = 0; k < nz; ++k) {
                const float z = jittered(k, nz, extent.z, lo.z, draw(generator));
                lights.emplace_back(Vec3(x, y, z), share);
            }
        }
    }
}

}  // namespace Native
