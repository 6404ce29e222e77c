#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <thread>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "benchmark/reference_picture_sha256.h"
#include "scene/scene.h"
#include "support/sha256.h"
#include "tests/tracer/kernel_forms.h"
#include "tracer/isa.h"
#include "tracer/render_band.h"
#include "tracer/render_band_fast.h"

namespace Native {

// Names the form in test names and messages (found by argument lookup, so outside the
// anonymous namespace).
void PrintTo(Isa isa, std::ostream* out);
void PrintTo(Isa isa, std::ostream* out) { *out << isaName(isa); }

namespace {

// The whole picture takes too long under the thread sanitizer's instrumentation; there the
// concurrency check on a band of rows below stands in for it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;
constexpr std::int32_t kStride = 3 * kWidth;

// Rows firstRow .. endRow-1, in bands of rowsPerBand handed out to one thread per
// processor; `pixels` holds the rows from firstRow on. With `kernels`, the batch form runs
// them; else renderBand, in its active form.
void renderConcurrently(const Scene& scene, const BenchmarkSettings& settings,
                        std::vector<unsigned char>& pixels, std::int32_t firstRow,
                        std::int32_t endRow, std::int32_t rowsPerBand,
                        const ShadeKernels* kernels = nullptr) {
    std::atomic<std::int32_t> nextRow{firstRow};
    const auto work = [&] {
        for (;;) {
            const std::int32_t first = nextRow.fetch_add(rowsPerBand);
            if (first >= endRow) {
                return;
            }
            const std::int32_t end = std::min(first + rowsPerBand, endRow);
            unsigned char* band = pixels.data() + (first - firstRow) * kStride;
            if (kernels == nullptr) {
                renderBand(scene, settings, band, kStride, first, end);
            } else if (!renderBandFast(*kernels, scene, settings, band, kStride, first, end)) {
                ADD_FAILURE() << "the batch form declined rows " << first << " to " << end;
            }
        }
    };
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Each form renderBand can take on this processor, forced in turn.
class Picture : public ::testing::TestWithParam<Isa> {
   protected:
    void SetUp() override {
        if (!isaSupported(GetParam()))
            GTEST_SKIP() << "this processor has no " << isaName(GetParam());
        before_ = activeIsa();
        ASSERT_TRUE(setActiveIsa(GetParam()));
    }
    void TearDown() override { setActiveIsa(before_); }

   private:
    Isa before_ = Isa::scalar;
};

// One test case per form on purpose: the whole picture is rendered once and checked both
// ways.
TEST_P(Picture, DefaultPictureHasThePinnedHashAndBandsMatchSingleRows) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "too slow under the thread sanitizer";
    }
    const BenchmarkSettings settings;
    const Scene scene(settings);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(kStride * kHeight));

    const auto start = std::chrono::steady_clock::now();
    renderConcurrently(scene, settings, pixels, 0, kHeight, 4);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("rendered the default picture (%s) on %u threads in %.2f s\n", isaName(activeIsa()),
                std::max(1u, std::thread::hardware_concurrency()), took.count());

    ASSERT_EQ(pixels.size(), 921600u);
    EXPECT_EQ(quarn::support::sha256Hex(pixels.data(), pixels.size()),
              Native::kReferencePictureSha256);

    // Sky, the spheres, the floor and the bottom edge, each on this thread alone.
    for (const std::int32_t row : {0, 200, 260, 300, 479}) {
        std::vector<unsigned char> alone(static_cast<std::size_t>(kStride));
        renderBand(scene, settings, alone.data(), kStride, row, row + 1);
        const unsigned char* inPicture = pixels.data() + row * kStride;
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), inPicture)) << "row " << row;
    }
}

// The batch kernels that no Isa names (the AVX-512 ones on portable operations, where built
// in): the whole picture, straight through renderBandFast.
TEST(OtherKernelsPicture, DefaultPictureHasThePinnedHash) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "too slow under the thread sanitizer";
    }
    const BenchmarkSettings settings;
    const Scene scene(settings);
    int checked = 0;
    for (const testing_forms::KernelForm& form : testing_forms::kernelForms()) {
        bool named = false;
        for (const Isa isa : kEveryIsa) {
            named = named ||
                    (isa != Isa::scalar && isaSupported(isa) && shadeKernels(isa) == form.kernels);
        }
        if (named) continue;  // the Picture cases cover it
        std::vector<unsigned char> pixels(static_cast<std::size_t>(kStride * kHeight));
        renderConcurrently(scene, settings, pixels, 0, kHeight, 4, form.kernels);
        EXPECT_EQ(quarn::support::sha256Hex(pixels.data(), pixels.size()),
                  Native::kReferencePictureSha256)
            << form.name;
        ++checked;
    }
    if (checked == 0) {
        GTEST_SKIP() << "no kernels here beyond the named forms";
    }
}

// A few rows of shadowed floor (every sample reads the whole light list), in one-row bands on
// several threads at once, against the same rows rendered by one call on this thread. Kept
// small so that it stays quick under the thread sanitizer.
TEST(PictureBands, ConcurrentBandsMatchOneThread) {
    const BenchmarkSettings settings;
    const Scene scene(settings);
    constexpr std::int32_t kFirst = 400;
    constexpr std::int32_t kEnd = 404;
    std::vector<unsigned char> concurrent(static_cast<std::size_t>(kStride * (kEnd - kFirst)));
    renderConcurrently(scene, settings, concurrent, kFirst, kEnd, 1);

    std::vector<unsigned char> alone(concurrent.size());
    renderBand(scene, settings, alone.data(), kStride, kFirst, kEnd);
    EXPECT_TRUE(alone == concurrent);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, Picture, ::testing::ValuesIn(kEveryIsa),
                         [](const ::testing::TestParamInfo<Isa>& p) { return isaName(p.param); });

}  // namespace
}  // namespace Native
