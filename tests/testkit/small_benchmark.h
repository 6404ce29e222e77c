#pragma once

// A benchmark object with a picture small enough to render in a moment, for tests that need
// whole Launch calls by the hundred, and the picture such a run must leave behind.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "benchmark/quarn_benchmark.h"
#include "scene/scene.h"
#include "tracer/render_band.h"

namespace Native::testkit {

// 24 x 6 pixels, one sample each, six one-row bands; every other setting keeps its default.
inline BenchmarkSettings smallSettings(std::vector<std::uint64_t> entries = {}) {
    BenchmarkSettings settings;
    settings.width = 24;
    settings.height = 6;
    settings.samplesPerAxis = 1;
    settings.pauseMilliseconds = 0;
    settings.affinityMasks = std::move(entries);
    return settings;
}

// The same object as the host gets, only with other settings.
class SmallBenchmark : public QuarnBenchmark {
   public:
    explicit SmallBenchmark(const BenchmarkSettings& chosen = smallSettings())
        : QuarnBenchmark(chosen) {}
};

// The picture of `settings`, rendered in one band on the calling thread.
inline std::vector<unsigned char> referencePicture(const BenchmarkSettings& settings) {
    const Scene scene(settings);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(settings.width) *
                                      static_cast<std::size_t>(settings.height) * 3);
    renderBand(scene, settings, pixels.data(), settings.width * 3, 0, settings.height);
    return pixels;
}

inline std::vector<unsigned char> pictureOf(const RgbImage& image) {
    return std::vector<unsigned char>(image.ptr(), image.ptr() + image.byteSize());
}

inline std::vector<unsigned char> pictureOf(const QuarnBenchmark& benchmark) {
    return pictureOf(benchmark.getImage());
}

}  // namespace Native::testkit
