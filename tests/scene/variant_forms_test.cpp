// Every form of the tracer renders every scene variant with the bits of the plain scalar
// renderer: no shortcut of the kernels may rest on the default scene. The quick sample (a few
// variants, a few rows each) runs with the other tests; the long check takes its size from the
// environment:
//   QUARN_VARIANT_COUNT  variants to render (3)
//   QUARN_VARIANT_ROWS   rows of each, chosen at random, or "all" for whole pictures (3)
//   QUARN_VARIANT_SEED   the seed that chooses variants and rows (random; printed)
//   QUARN_VARIANT_THREADS  threads that render (every processor)
// bench/variant-forms runs the long check; QUARN_TEST_FORMS keeps the forms it names. Each
// variant's hash of the rows compared is printed, so that runs with one seed on other
// systems (Windows, aarch64) can be set side by side.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/scene.h"
#include "support/sha256.h"
#include "tests/tracer/kernel_forms.h"
#include "tracer/render_band.h"
#include "tracer/render_band_fast.h"

namespace Native {
namespace {

std::uint64_t numberFromEnvironment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0') {
        ADD_FAILURE() << name << "=" << text << " is no number";
        return fallback;
    }
    return value;
}

// Runs job(i) for i from 0 to count - 1 on QUARN_VARIANT_THREADS threads.
template <typename Job>
void onEveryProcessor(std::int32_t count, const Job& job) {
    std::atomic<std::int32_t> next{0};
    const auto work = [&] {
        for (std::int32_t i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::thread> threads;
    const auto processors = static_cast<unsigned>(numberFromEnvironment(
        "QUARN_VARIANT_THREADS", std::max(1u, std::thread::hardware_concurrency())));
    for (unsigned t = 0; t < processors; ++t) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
}

TEST(VariantForms, EveryFormGivesThePlainBitsInEveryRowSampled) {
    const std::vector<testing_forms::KernelForm> forms = testing_forms::kernelForms();
    if (forms.empty()) GTEST_SKIP() << "no vector form to compare here";

    const std::uint64_t count = numberFromEnvironment("QUARN_VARIANT_COUNT", 3);
    const char* rowsText = std::getenv("QUARN_VARIANT_ROWS");
    const bool wholePictures = rowsText != nullptr && std::string(rowsText) == "all";
    const std::uint64_t rowsEach =
        wholePictures ? 0 : numberFromEnvironment("QUARN_VARIANT_ROWS", 3);
    const std::uint64_t seed =
        numberFromEnvironment("QUARN_VARIANT_SEED", std::random_device{}() | 0x100000000ull);
    std::printf("variants: %llu, rows each: %s, seed %llu (QUARN_VARIANT_SEED replays it)\n",
                static_cast<unsigned long long>(count),
                wholePictures ? "all" : std::to_string(rowsEach).c_str(),
                static_cast<unsigned long long>(seed));
    std::mt19937_64 generator(seed);

    BenchmarkSettings settings;
    const std::int32_t stride = 3 * settings.width;
    std::uint64_t rowsCompared = 0;
    for (std::uint64_t v = 0; v < count; ++v) {
        // Any number but 0, whose picture the picture test pins.
        const std::uint64_t variant = std::max<std::uint64_t>(generator(), 1);
        settings.sceneVariant = variant;
        const Scene scene(settings);
        std::vector<std::int32_t> rows;
        if (wholePictures) {
            for (std::int32_t r = 0; r < settings.height; ++r) rows.push_back(r);
        } else {
            std::uniform_int_distribution<std::int32_t> pick(0, settings.height - 1);
            for (std::uint64_t i = 0; i < rowsEach; ++i) rows.push_back(pick(generator));
        }
        const auto n = static_cast<std::int32_t>(rows.size());
        std::vector<unsigned char> plain(static_cast<std::size_t>(stride) * rows.size());
        onEveryProcessor(n, [&](std::int32_t i) {
            renderBandScalar(scene, settings, plain.data() + i * stride, stride, rows[i],
                             rows[i] + 1);
        });
        // Runs with one seed on other machines and systems must print the same hashes.
        std::printf("variant %llu: SHA-256 of its rows %s\n",
                    static_cast<unsigned long long>(variant),
                    quarn::support::sha256Hex(plain.data(), plain.size()).c_str());
        for (const testing_forms::KernelForm& form : forms) {
            std::vector<unsigned char> fast(plain.size());
            std::atomic<bool> declined{false};
            onEveryProcessor(n, [&](std::int32_t i) {
                if (!renderBandFast(*form.kernels, scene, settings, fast.data() + i * stride,
                                    stride, rows[i], rows[i] + 1)) {
                    declined = true;
                }
            });
            ASSERT_FALSE(declined) << form.name << " declined variant " << variant;
            int wrong = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                const auto at = plain.begin() + i * stride;
                if (!std::equal(at, at + stride, fast.begin() + i * stride) && wrong++ < 5) {
                    ADD_FAILURE() << form.name << " differs from the plain renderer in row "
                                  << rows[i] << " of variant " << variant;
                }
            }
            EXPECT_EQ(wrong, 0) << form.name << ": rows wrong in variant " << variant;
            rowsCompared += static_cast<std::uint64_t>(n);
        }
    }
    std::printf("compared %llu rows over %zu forms\n",
                static_cast<unsigned long long>(rowsCompared), forms.size());
}

}  // namespace
}  // namespace Native
