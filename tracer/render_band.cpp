/*
 * Turns camera samples into pixel bytes for a band of rows. A band goes first to the batch form
 * and falls through to the scalar loop when that declines. The scalar loop builds each pixel's
 * camera rays, traces them from depth 0, averages the colours and stores three bytes. The batch
 * form also calls primaryRay, tracePixel and writePixel, so a change to their arithmetic reaches
 * both paths.
 */
#include "tracer/render_band.h"

#include <cmath>
#include <cstddef>

#include "scene/scene.h"
#include "tracer/float_math.h"
#include "tracer/isa.h"
#include "tracer/render_band_fast.h"
#include "tracer/trace.h"

namespace Native {

float imagePlaneZ(float fieldOfView, std::int32_t gridHeight) {
    const float t = fmath::tan(fieldOfView * 0.5f);
    return static_cast<float>(-gridHeight) / (t + t);
}

Ray primaryRay(const Scene& scene, std::int32_t sx, std::int32_t sy, std::int32_t gridWidth,
               std::int32_t gridHeight) {
    // The image plane has one unit per sample: a grid 4 wide gives px -1.5, -0.5, 0.5, 1.5. The y
    // terms are swapped because rows count downwards.
    const float px = (static_cast<float>(sx) + 0.5f) - static_cast<float>(gridWidth) * 0.5f;
    const float py = static_cast<float>(gridHeight) * 0.5f - (static_cast<float>(sy) + 0.5f);
    // The tangent is evaluated for every ray: that is part of the work being measured.
    const float pz = imagePlaneZ(scene.fieldOfView, gridHeight);
    Vec3 direction(px, py, pz);
    if (scene.cameraTurned) {
        const Vec3(&turn)[3] = scene.cameraTurn;
        const auto row = [&direction](const Vec3& r) {
            return (r.x * direction.x + r.y * direction.y) + r.z * direction.z;
        };
        // All three rows read the unturned direction; it is overwritten only once they are
        // computed.
        direction = Vec3(row(turn[0]), row(turn[1]), row(turn[2]));
    }
    direction.normalize();
    return {scene.cameraPosition, direction};
}

unsigned char toByte(float v) {
    // Explicit, because the clamp below would send a NaN to 1 (255).
    if (std::isnan(v)) {
        return 0;
    }
    const float clamped = 0.0f > v ? 0.0f : minOf(1.0f, v);
    // Truncation makes 0.5 (127.5) into 127, and only a clamped value of 1 reaches 255.
    return static_cast<unsigned char>(static_cast<std::int32_t>(clamped * 255.0f));
}

void writePixel(unsigned char* pixel, const Vec3& color) {
    pixel[2] = toByte(color.x);
    pixel[1] = toByte(color.y);
    pixel[0] = toByte(color.z);
}

void renderBand(const Scene& scene, const BenchmarkSettings& settings, unsigned char* firstPixel,
                std::int32_t rowStride, std::int32_t firstRow, std::int32_t endRow) {
    const Isa isa =
        settings.instructionSet >= 0 ? static_cast<Isa>(settings.instructionSet) : activeIsa();
    // A false return means no pixel was written, so the scalar form can start from the band's
    // first row.
    if (isa != Isa::scalar &&
        renderBandFast(isa, scene, settings, firstPixel, rowStride, firstRow, endRow)) {
        return;
    }
    renderBandScalar(scene, settings, firstPixel, rowStride, firstRow, endRow);
}

Vec3 tracePixel(const Scene& scene, const BenchmarkSettings& settings, std::int32_t c,
                std::int32_t r) {
    const std::int32_t w = settings.width;
    const std::int32_t h = settings.height;
    const std::int32_t n = settings.samplesPerAxis;
    if (n < 2) {
        return trace(primaryRay(scene, c, r, w, h), scene, 0);
    }
    // Sub-rows outer, sub-columns inner: the order of the sum is part of the result.
    Vec3 sum(0.0f, 0.0f, 0.0f);
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            // Samples lie on a grid n times finer: with n = 2, pixel column 3 covers fine columns
            // 6 and 7. Scaling the height as well keeps the field of view.
            sum += trace(primaryRay(scene, n * c + j, n * r + i, n * w, n * h), scene, 0);
        }
    }
    // The batch form multiplies by this same reciprocal; a division here could round differently
    // and break the byte equality.
    return sum * (1.0f / static_cast<float>(n * n));
}

void renderBandScalar(const Scene& scene, const BenchmarkSettings& settings,
                      unsigned char* firstPixel, std::int32_t rowStride, std::int32_t firstRow,
                      std::int32_t endRow) {
    for (std::int32_t r = firstRow; r < endRow; ++r) {
        unsigned char* pixel = firstPixel + static_cast<std::ptrdiff_t>(r - firstRow) *
                                                static_cast<std::ptrdiff_t>(rowStride);
        for (std::int32_t c = 0; c < settings.width; ++c, pixel += 3) {
            writePixel(pixel, tracePixel(scene, settings, c, r));
        }
    }
}

}  // namespace Native
