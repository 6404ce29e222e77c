#include "tracer/render_band.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "benchmark/benchmark_settings.h"
#include "scene/scene.h"
#include "tracer/trace.h"

namespace Native {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(Camera, ImagePlaneOfTheDefaultView) {
    // The plane lies half the image height over that tangent away, on the negative z side: 240 /
    // 0.72654 = 330.33.
    const BenchmarkSettings settings;
    // Needs tan(0.62831855) correctly rounded (0x3F39FEB1); one unit above moves the plane.
    EXPECT_EQ(imagePlaneZ(settings.fieldOfView, 480), -330.33167f)
        << std::hex << std::bit_cast<std::uint32_t>(imagePlaneZ(settings.fieldOfView, 480));
}

TEST(Camera, PrimaryRays) {
    const Scene scene{BenchmarkSettings{}};
    // Before normalizing, this ray is (0.5 - 320, 240 - 0.5, -330.33) = (-319.5, 239.5, -330.33),
    // of length 518.23, so x becomes -319.5 / 518.23 = -0.61652.
    const Ray corner = primaryRay(scene, 0, 0, 640, 480);
    EXPECT_EQ(corner.origin.x, 0.0f);
    EXPECT_EQ(corner.origin.z, 0.0f);
    EXPECT_NEAR(corner.direction.x, -0.61652f, 1e-5f);
    EXPECT_NEAR(corner.direction.y, 0.46215f, 1e-5f);
    EXPECT_NEAR(corner.direction.z, -0.63743f, 1e-5f);
    EXPECT_NEAR(corner.direction.length(), 1.0f, 1e-6f);

    // Sample centres sit at half-integer offsets: the pixel nearest the centre looks along
    // (0.5, -0.5, pz), never exactly along -z.
    const Ray middle = primaryRay(scene, 320, 240, 640, 480);
    EXPECT_GT(middle.direction.x, 0.0f);
    EXPECT_EQ(middle.direction.y, -middle.direction.x);
    // Normalizing changes the length by only a few millionths here, so the quotient without it is
    // close enough for the tolerance.
    EXPECT_NEAR(middle.direction.x, 0.5f / 330.33167f, 1e-8f);

    // Row 0 is the top, column 0 the left.
    const Ray opposite = primaryRay(scene, 639, 479, 640, 480);
    // Column 639 has its centre at 639.5 - 320 = 319.5, the exact mirror of column 0, so the
    // components must match without a tolerance.
    EXPECT_EQ(opposite.direction.x, -corner.direction.x);
    EXPECT_EQ(opposite.direction.y, -corner.direction.y);

    // A sub-sample of a 2 x 2 grid is the ray through that point of the pixel.
    const Ray sub = primaryRay(scene, 1, 0, 1280, 960);
    // Column 1 of 1280 has its centre at 1.5 / 2 = 0.75 pixels of the 640 wide image. Dividing x
    // by z cancels the normalization.
    EXPECT_NEAR(sub.direction.x / sub.direction.z, (0.75f - 320.0f) / -330.33167f, 1e-6f);
}

TEST(ToByte, Examples) {
    struct Case {
        float v;
        int byte;
    };
    // Values are clamped to 0 to 1, scaled by 255 and truncated, not rounded: 0.5 gives 127.5 and
    // so 127, 0.999 gives 254.7 and so 254. NaN of either sign ends at 0.
    const Case cases[] = {
        {1.2f, 255}, {0.5f, 127}, {-0.1f, 0}, {0.999f, 254}, {1.0f, 255}, {0.0f, 0},
        {-0.0f, 0},  {kInf, 255}, {-kInf, 0}, {kNan, 0},     {-kNan, 0},  {0.15f, 38},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toByte(c.v), c.byte) << c.v;
    }
}

// A small view of the real scene, quick to render.
BenchmarkSettings small(std::int32_t samples) {
    BenchmarkSettings settings;
    // 8 x 6 keeps the 4:3 shape of the 640 x 480 view.
    settings.width = 8;
    settings.height = 6;
    settings.samplesPerAxis = samples;
    return settings;
}

// Renders all rows without spare bytes between them, so pixel (c, r) starts at byte 3 * (r * width
// + c).
std::vector<unsigned char> render(const Scene& scene, const BenchmarkSettings& settings) {
    std::vector<unsigned char> pixels(
        static_cast<std::size_t>(3 * settings.width * settings.height));
    renderBand(scene, settings, pixels.data(), 3 * settings.width, 0, settings.height);
    return pixels;
}

// Pixel (c, r) of a picture of small()'s width holds `colour`, its components in reverse order.
void expectPixel(const std::vector<unsigned char>& pixels, std::int32_t c, std::int32_t r,
                 const Vec3& colour) {
    const std::size_t at = static_cast<std::size_t>(3 * (r * 8 + c));
    EXPECT_EQ(pixels[at + 2], toByte(colour.x)) << c << "," << r;
    EXPECT_EQ(pixels[at + 1], toByte(colour.y)) << c << "," << r;
    EXPECT_EQ(pixels[at + 0], toByte(colour.z)) << c << "," << r;
}

TEST(RenderBand, WritesColourComponentsInReverseOrder) {
    Scene scene{BenchmarkSettings{}};
    scene.spheres.clear();
    scene.lights.clear();
    // One component above the range, one inside and one below give three different bytes, so a
    // swapped order cannot pass unnoticed.
    scene.backgroundColor = Vec3(1.2f, 0.5f, -0.1f);
    const BenchmarkSettings settings = small(2);
    const std::vector<unsigned char> pixels = render(scene, settings);
    // The top row looks up into the background.
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 127);
    EXPECT_EQ(pixels[2], 255);
}

TEST(RenderBand, OneSampleBelowTwo) {
    const Scene scene{BenchmarkSettings{}};
    const BenchmarkSettings settings = small(1);
    const std::vector<unsigned char> one = render(scene, settings);
    EXPECT_EQ(render(scene, small(0)), one);
    EXPECT_EQ(render(scene, small(-3)), one);

    // Each pixel is its centre ray's colour.
    for (std::int32_t r = 0; r < settings.height; ++r) {
        for (std::int32_t c = 0; c < settings.width; ++c) {
            expectPixel(one, c, r, trace(primaryRay(scene, c, r, 8, 6), scene, 0));
        }
    }
}

TEST(RenderBand, SupersampledPixelAveragesItsSubPixelRays) {
    const Scene scene{BenchmarkSettings{}};
    const std::vector<unsigned char> pixels = render(scene, small(3));
    for (std::int32_t r = 0; r < 6; ++r) {
        for (std::int32_t c = 0; c < 8; ++c) {
            Vec3 sum;
            for (std::int32_t i = 0; i < 3; ++i) {
                for (std::int32_t j = 0; j < 3; ++j) {
                    sum += trace(primaryRay(scene, 3 * c + j, 3 * r + i, 24, 18), scene, 0);
                }
            }
            expectPixel(pixels, c, r, sum * (1.0f / 9.0f));
        }
    }
}

TEST(RenderBand, WritesOnlyTheBandsPixels) {
    const Scene scene{BenchmarkSettings{}};
    const BenchmarkSettings settings = small(2);
    const std::vector<unsigned char> whole = render(scene, settings);

    // Rows 2 and 3 of 6, into a buffer with 5 spare bytes after each row.
    constexpr std::int32_t kStride = 3 * 8 + 5;
    // A nonzero filler, so that a stray black pixel would show up as well.
    constexpr unsigned char kUntouched = 0xAB;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kStride * 6), kUntouched);
    // The pointer addresses the band's first row, not row 0 of the picture, hence the offset of
    // two strides.
    renderBand(scene, settings, buffer.data() + 2 * kStride, kStride, 2, 4);
    for (std::int32_t r = 0; r < 6; ++r) {
        for (std::int32_t b = 0; b < kStride; ++b) {
            const unsigned char got = buffer[static_cast<std::size_t>(r * kStride + b)];
            if (r >= 2 && r < 4 && b < 24) {
                // The two buffers have different strides: byte b of row r is at r * 29 + b in the
                // padded one and at r * 24 + b in the reference.
                EXPECT_EQ(got, whole[static_cast<std::size_t>(r * 24 + b)]) << r << "," << b;
            } else {
                EXPECT_EQ(got, kUntouched) << r << "," << b;
            }
        }
    }

    // Empty bands and a zero width write nothing.
    std::vector<unsigned char> untouched(buffer.size(), kUntouched);
    renderBand(scene, settings, untouched.data(), kStride, 3, 3);
    // An end row before the first row counts as empty too.
    renderBand(scene, settings, untouched.data(), kStride, 4, 2);
    BenchmarkSettings narrow = settings;
    narrow.width = 0;
    // The band spans all six rows here, so only the zero width can keep the buffer unchanged.
    renderBand(scene, narrow, untouched.data(), kStride, 0, 6);
    EXPECT_EQ(untouched, std::vector<unsigned char>(buffer.size(), kUntouched));
}

}  // namespace
}  // namespace Native
