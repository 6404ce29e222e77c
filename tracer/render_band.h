#pragma once

#include <cstdint>

#include "benchmark/benchmark_settings.h"
#include "tracer/vec3.h"

namespace Native {

class Scene;

// Renders rows firstRow .. endRow-1 into the pixels starting at firstPixel (column 0 of
// row firstRow), rows rowStride bytes apart; writes those pixels' bytes and nothing else.
// Safe to call from several threads at once on disjoint bands. Runs the form that
// settings.instructionSet names, or when it is -1 the one activeIsa() names (Isa::scalar:
// renderBandScalar); every form writes the same bytes.
void renderBand(const Scene& scene, const BenchmarkSettings& settings, unsigned char* firstPixel,
                std::int32_t rowStride, std::int32_t firstRow, std::int32_t endRow);

// renderBand's straightforward form: one trace per sample, pixel by pixel. The reference
// that the faster forms are checked against.
void renderBandScalar(const Scene& scene, const BenchmarkSettings& settings,
                      unsigned char* firstPixel, std::int32_t rowStride, std::int32_t firstRow,
                      std::int32_t endRow);

// z of the image plane for a grid gridHeight samples high: -gridHeight / (2 tan(fov / 2)).
float imagePlaneZ(float fieldOfView, std::int32_t gridHeight);

// The camera ray through the centre of sample (sx, sy) of a gridWidth x gridHeight grid
// (row 0 at the top, column 0 at the left), from the scene's camera position, turned as the
// scene's camera is.
Ray primaryRay(const Scene& scene, std::int32_t sx, std::int32_t sy, std::int32_t gridWidth,
               std::int32_t gridHeight);

// The colour of pixel (c, r) as renderBandScalar computes it: one sample at its centre
// when samplesPerAxis is below 2, else the mean of its n x n samples.
Vec3 tracePixel(const Scene& scene, const BenchmarkSettings& settings, std::int32_t c,
                std::int32_t r);

// One colour channel to a byte: clamped to [0, 1], times 255, truncated. A NaN gives 0.
unsigned char toByte(float v);

// Writes a colour into one pixel: x to byte 2, y to byte 1, z to byte 0.
void writePixel(unsigned char* pixel, const Vec3& color);

}  // namespace Native
