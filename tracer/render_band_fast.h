#pragma once

#include <cstdint>

#include "benchmark/benchmark_settings.h"
#include "tracer/isa.h"

namespace Native {

class Scene;
struct ShadeKernels;

// renderBand's batch form, which writes the same bytes as renderBandScalar. Row by row it
// takes a span of pixels, grows the ray trees of all their samples breadth first (the
// camera rays made by the scalar code, every ray's scene query and the mirror and refraction
// rays made by the kernels of `isa`, a supported vector form), runs the light loop of all the
// shaded hits with those kernels, and mixes the colours from the leaves up as trace does. Its
// working memory is a fixed block on the calling thread's stack (at most 160 KB); nothing is
// allocated. Returns false, having written nothing, when the scene or the settings exceed that
// block (more than 2048 lights or 16 spheres, more than 16 x 16 samples per pixel) or `isa` has no
// kernels: the caller then uses the scalar form. A span whose trees outgrow the block is split,
// down to single pixels, which the scalar form renders. Every ray, shadow rays included, goes to
// the scene's own spheres and floor, not to an override of Scene::intersect.
bool renderBandFast(Isa isa, const Scene& scene, const BenchmarkSettings& settings,
                    unsigned char* firstPixel, std::int32_t rowStride, std::int32_t firstRow,
                    std::int32_t endRow);

// The same with the given kernels (tests run kernels that no Isa names).
bool renderBandFast(const ShadeKernels& kernels, const Scene& scene,
                    const BenchmarkSettings& settings, unsigned char* firstPixel,
                    std::int32_t rowStride, std::int32_t firstRow, std::int32_t endRow);

}  // namespace Native
