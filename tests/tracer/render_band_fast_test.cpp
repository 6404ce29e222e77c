#include "tracer/render_band_fast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/scene.h"
#include "tests/tracer/kernel_forms.h"
#include "tracer/render_band.h"

namespace Native {
namespace {

// A small view of the real scene, quick to render.
BenchmarkSettings small() {
    BenchmarkSettings settings;
    settings.width = 16;
    settings.height = 12;
    return settings;
}

// Keeps every n-th light, so that deep trees stay quick in the scalar form.
void thinLights(Scene& scene, std::size_t n) {
    std::vector<PointLight> kept;
    for (std::size_t i = 0; i < scene.lights.size(); i += n) kept.push_back(scene.lights[i]);
    scene.lights = kept;
}

struct Variant {
    const char* what;
    std::function<void(Scene&, BenchmarkSettings&)> change;
    bool batchFormTakesIt;  // false: beyond the batch form's scratch block
};

// Every vector form writes exactly the bytes of the scalar form, into a band of rows 3 to 8
// of a buffer with spare bytes after each row, and nothing else. Where the scene or the
// settings exceed the batch form, it declines and renderBand still writes the same bytes.
TEST(RenderBandFast, EveryFormWritesTheScalarBytes) {
    const Variant variants[] = {
        {"2 x 2 samples", [](Scene&, BenchmarkSettings&) {}, true},
        {"1 sample", [](Scene&, BenchmarkSettings& s) { s.samplesPerAxis = 1; }, true},
        {"samplesPerAxis 0", [](Scene&, BenchmarkSettings& s) { s.samplesPerAxis = 0; }, true},
        {"samplesPerAxis -2", [](Scene&, BenchmarkSettings& s) { s.samplesPerAxis = -2; }, true},
        {"3 x 3 samples", [](Scene&, BenchmarkSettings& s) { s.samplesPerAxis = 3; }, true},
        {"maxDepth -1", [](Scene& scene, BenchmarkSettings&) { scene.maxDepth = -1; }, true},
        {"maxDepth 0", [](Scene& scene, BenchmarkSettings&) { scene.maxDepth = 0; }, true},
        {"maxDepth 1", [](Scene& scene, BenchmarkSettings&) { scene.maxDepth = 1; }, true},
        // Trees of up to 2047 hits per sample: spans split, and the deepest pixels go to
        // the scalar form.
        {"maxDepth 10",
         [](Scene& scene, BenchmarkSettings&) {
             scene.maxDepth = 10;
             thinLights(scene, 97);
         },
         true},
        {"no lights", [](Scene& scene, BenchmarkSettings&) { scene.lights.clear(); }, true},
        {"5 lights",
         [](Scene& scene, BenchmarkSettings&) { scene.lights.resize(5, scene.lights[0]); }, true},
        {"no spheres", [](Scene& scene, BenchmarkSettings&) { scene.spheres.clear(); }, true},
        {"16 spheres",
         [](Scene& scene, BenchmarkSettings&) {
             while (scene.spheres.size() < 16) {
                 Sphere copy = scene.spheres[scene.spheres.size() % 4];
                 copy.center.y += 2.5f;
                 scene.spheres.push_back(copy);
             }
         },
         true},
        {"17 spheres",
         [](Scene& scene, BenchmarkSettings&) { scene.spheres.resize(17, scene.spheres[0]); },
         false},
        {"2049 lights",
         [](Scene& scene, BenchmarkSettings&) { scene.lights.resize(2049, scene.lights[7]); },
         false},
        {"17 x 17 samples",
         [](Scene& scene, BenchmarkSettings& s) {
             s.samplesPerAxis = 17;
             thinLights(scene, 97);
         },
         false},
    };

    constexpr std::int32_t kFirstRow = 3;
    constexpr std::int32_t kEndRow = 9;
    constexpr unsigned char kUntouched = 0xAB;
    const Isa before = activeIsa();
    for (const Variant& variant : variants) {
        BenchmarkSettings settings = small();
        Scene scene(settings);
        variant.change(scene, settings);
        const std::int32_t stride = 3 * settings.width + 5;
        const auto size = static_cast<std::size_t>(stride * (kEndRow - kFirstRow));

        std::vector<unsigned char> reference(size, kUntouched);
        renderBandScalar(scene, settings, reference.data(), stride, kFirstRow, kEndRow);
        for (const testing_forms::KernelForm& form : testing_forms::kernelForms()) {
            std::vector<unsigned char> batch(size, kUntouched);
            EXPECT_EQ(renderBandFast(*form.kernels, scene, settings, batch.data(), stride,
                                     kFirstRow, kEndRow),
                      variant.batchFormTakesIt)
                << variant.what << ", " << form.name;
            if (!variant.batchFormTakesIt) {
                EXPECT_EQ(batch, std::vector<unsigned char>(size, kUntouched))
                    << variant.what << ", " << form.name << ": declined but wrote";
            } else {
                EXPECT_EQ(batch, reference) << variant.what << ", " << form.name;
            }
        }
        for (const Isa isa : kEveryIsa) {
            if (isa == Isa::scalar || !isaSupported(isa)) continue;
            ASSERT_TRUE(setActiveIsa(isa));
            std::vector<unsigned char> dispatched(size, kUntouched);
            renderBand(scene, settings, dispatched.data(), stride, kFirstRow, kEndRow);
            EXPECT_EQ(dispatched, reference) << variant.what << ", renderBand on " << isaName(isa);
        }
    }
    ASSERT_TRUE(setActiveIsa(before));
}

TEST(RenderBandFast, DeclinesTheScalarForm) {
    const BenchmarkSettings settings = small();
    const Scene scene(settings);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(3 * settings.width), 0);
    EXPECT_FALSE(
        renderBandFast(Isa::scalar, scene, settings, pixels.data(), 3 * settings.width, 0, 1));
    EXPECT_EQ(pixels, std::vector<unsigned char>(pixels.size(), 0));
}

}  // namespace
}  // namespace Native
