/*
 * Encodes a two-pixel picture with encodePng and decodes it again with libpng's simplified reader,
 * so the check is on the stored pixels and not on particular compressed bytes.
 */
#include <gtest/gtest.h>
#include <png.h>

#include "cli/files/image_file.h"

namespace quarn::cli {
namespace {

// Two pixels in the library's layout: blue, green, red.
const unsigned char kBgr[] = {1, 2, 3, 250, 128, 0};

TEST(ImageFormat, PngDecodesToTheSamePixelsInRedGreenBlueOrder) {
    const std::vector<unsigned char> bytes = encodePng(kBgr, 2, 1);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        << image.message;
    // Set between the two read calls, because the format fixes both the channel order and
    // PNG_IMAGE_SIZE, here 2 * 1 * 3 = 6 bytes.
    image.format = PNG_FORMAT_RGB;
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(rgb, (std::vector<unsigned char>{3, 2, 1, 0, 128, 250}));
}

}  // namespace
}  // namespace quarn::cli
