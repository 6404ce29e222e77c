/*
 * Checks how RgbImage manages its pixel buffer across resizes. Each test starts from an empty
 * image and compares pointer, capacity and layout afterwards, covering first allocation, reuse,
 * growth and a failed allocation.
 */
#include "benchmark/image.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Native {
namespace {

TEST(Image, StartsEmpty) {
    RgbImage image;
    EXPECT_EQ(image.width(), 0u);
    EXPECT_EQ(image.height(), 0u);
    EXPECT_EQ(image.ptr(), nullptr);
    EXPECT_EQ(image.capacity(), 0u);
}

TEST(Image, FirstResizeAllocatesExactlyAndLaysRowsOutWithoutGaps) {
    RgbImage image;
    image.resize(640, 480);
    ASSERT_NE(image.ptr(), nullptr);
    // Three bytes per pixel: 640 * 480 * 3 = 921600.
    EXPECT_EQ(image.capacity(), 921600u);
    EXPECT_EQ(image.byteSize(), 921600u);
    // The stride counts pixels, while row offsets count bytes: 640 * 3 = 1920.
    EXPECT_EQ(image.stride(), 640u);
    EXPECT_EQ(image.row(1) - image.ptr(), 1920);
    EXPECT_EQ(image.row(479) - image.ptr(), 479 * 1920);
}

TEST(Image, SameOrSmallerSizeKeepsBufferAndContents) {
    RgbImage image;
    image.resize(640, 480);
    unsigned char* buffer = image.ptr();
    std::memset(buffer, 0xAB, 921600);

    image.resize(640, 480);
    EXPECT_EQ(image.ptr(), buffer);
    // The last byte, index 921600 - 1, shows that the whole fill survived.
    EXPECT_EQ(image.ptr()[921599], 0xAB);

    image.resize(320, 240);
    EXPECT_EQ(image.ptr(), buffer);
    EXPECT_EQ(image.capacity(), 921600u) << "a buffer never shrinks";
    EXPECT_EQ(image.byteSize(), 320u * 240u * 3u);
    EXPECT_EQ(image.stride(), 320u);
    EXPECT_EQ(image.width(), 320u);
    EXPECT_EQ(image.height(), 240u);
    // Rows are packed for the new width, 320 * 3 = 960 bytes, so kept bytes now belong to other
    // pixel positions.
    EXPECT_EQ(image.row(1) - image.ptr(), 960);
    EXPECT_EQ(image.ptr()[0], 0xAB);
}

TEST(Image, LargerSizeReplacesBuffer) {
    RgbImage image;
    image.resize(640, 480);
    image.resize(800, 600);
    // 1440000 bytes exceed the 921600 held, so the old buffer cannot serve.
    EXPECT_EQ(image.capacity(), 800u * 600u * 3u);
    EXPECT_EQ(image.byteSize(), 800u * 600u * 3u);
    EXPECT_EQ(image.stride(), 800u);
}

TEST(Image, ImpossibleSizeThrowsBadAllocAndKeepsTheImage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' operator new ends the process when it has no memory (whatever
    // allocator_may_return_null says) instead of throwing std::bad_alloc.
    GTEST_SKIP() << "a failed operator new cannot throw under a sanitizer";
#endif
    RgbImage image;
    image.resize(4, 4);
    unsigned char* buffer = image.ptr();
    // 2^60 pixels take 3 * 2^60 bytes, which still fits in 64 bits, so the allocation itself must
    // fail.
    EXPECT_THROW(image.resize(std::uint64_t{1} << 40, std::uint64_t{1} << 20), std::bad_alloc);
    // The old buffer and dimensions must outlive the failed allocation.
    EXPECT_EQ(image.ptr(), buffer);
    EXPECT_EQ(image.width(), 4u);
}

}  // namespace
}  // namespace Native
