/*
 * Tests the verdict on a picture against a reference: whether the size matches, what its SHA-256
 * is and which rows are wrong. A tiny generated picture exercises the C++ verifyPicture, since its
 * reference can be built on the spot with rowChecksums and sha256Hex. The C calls take no
 * reference argument, so they are tested with a uniform grey 640 x 480 picture and with empty
 * ones. Callers of the C interface fill in the verdict's size field before the call.
 */
#include "benchmark/picture_verification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn.h"
#include "support/sha256.h"

namespace Native {
namespace {

using ::testing::ElementsAre;

// A 4 x 3 picture whose rows differ, and a reference made from it.
struct Fixture {
    static constexpr std::uint64_t kWidth = 4, kHeight = 3;
    std::vector<unsigned char> pixels;
    std::vector<std::uint64_t> rows;
    std::string sha256;
    // Holds pointers into sha256 and rows of this same object, so a copied Fixture would still
    // refer to the original's buffers.
    ReferencePicture reference{};

    Fixture() : pixels(kWidth * kHeight * 3) {
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i * 7);
        // The order matters: reference takes its pointers last, after both rows and sha256 have
        // their final contents.
        rows = rowChecksums(pixels.data(), kWidth, kHeight);
        sha256 = quarn::support::sha256Hex(pixels.data(), pixels.size());
        reference = {kWidth, kHeight, sha256.c_str(), rows.data()};
    }
};

TEST(PictureVerification, RowChecksumIsTheFirstEightBytesOfTheRowsSha256) {
    // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223...
    const unsigned char abc[] = {'a', 'b', 'c'};
    // The digest's first byte, 0xba, becomes the most significant byte of the 64-bit value.
    EXPECT_EQ(rowChecksum(abc, 3), 0xba7816bf8f01cfeaull);
}

TEST(PictureVerification, CorrectWrongRowsAndOtherSizes) {
    Fixture f;
    const PictureVerdict right = verifyPicture(f.pixels.data(), f.kWidth, f.kHeight, f.reference);
    EXPECT_TRUE(right.verified());
    EXPECT_EQ(right.sha256, f.sha256);

    std::vector<unsigned char> wrong = f.pixels;
    wrong[0] ^= 1;                      // row 0, first byte
    // 2 * 4 * 3 + 11 = 35, the last index of the 36 bytes.
    wrong[2 * f.kWidth * 3 + 11] ^= 1;  // row 2, last byte
    const PictureVerdict flipped = verifyPicture(wrong.data(), f.kWidth, f.kHeight, f.reference);
    EXPECT_FALSE(flipped.verified());
    EXPECT_THAT(flipped.wrongRows, ElementsAre(0u, 2u));

    // 2 x 6 needs the same 36 bytes as 4 x 3, so the read stays in bounds and only the shape
    // differs. With another size, all six rows given count as wrong.
    const PictureVerdict resized = verifyPicture(f.pixels.data(), 2, 6, f.reference);
    EXPECT_FALSE(resized.verified());
    EXPECT_FALSE(resized.sizeMatches);
    EXPECT_EQ(resized.wrongRows.size(), 6u);
}

TEST(PictureVerification, TheBuiltInReferenceIsWhole) {
    ASSERT_NE(kReferencePicture.rowChecksums, nullptr);
    EXPECT_EQ(std::string(kReferencePicture.sha256).size(), 64u);
    EXPECT_EQ(kReferencePicture.width, 640u);
    EXPECT_EQ(kReferencePicture.height, 480u);
    EXPECT_STREQ(quarn_get_reference_sha256(), kReferencePicture.sha256);
}

// The C call's argument checks and its copy of the wrong rows.
TEST(PictureVerification, TheCCallChecksItsArgumentsAndCopiesAtMostCapacityRows) {
    std::vector<unsigned char> grey(640 * 480 * 3, 0x80);
    quarn_picture_verdict v{};
    v.size = sizeof v;
    // The sevens are markers: with a capacity of 2 the third must survive, while wrong_rows still
    // reports the full 480.
    std::uint64_t rows[3] = {7, 7, 7};
    ASSERT_EQ(quarn_verify_pixels(grey.data(), 640, 480, &v, rows, 2), QUARN_OK);
    EXPECT_EQ(v.verified, 0);
    EXPECT_EQ(v.size_matches, 1);
    EXPECT_EQ(v.wrong_rows, 480u);
    EXPECT_EQ(v.first_wrong_row, 0);
    EXPECT_EQ(rows[0], 0u);
    EXPECT_EQ(rows[1], 1u);
    EXPECT_EQ(rows[2], 7u) << "wrote past the capacity";
    EXPECT_EQ(std::string(v.sha256), quarn::support::sha256Hex(grey.data(), grey.size()));

    quarn_picture_verdict small{};
    small.size = sizeof small - 1;
    EXPECT_EQ(quarn_verify_pixels(grey.data(), 640, 480, &small, nullptr, 0),
              QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quarn_verify_pixels(grey.data(), 640, 480, nullptr, nullptr, 0),
              QUARN_ERROR_INVALID_ARGUMENT);
    // A null row buffer is accepted only with capacity 0.
    EXPECT_EQ(quarn_verify_pixels(grey.data(), 640, 480, &v, nullptr, 1),
              QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quarn_verify_pixels(nullptr, 640, 480, &v, nullptr, 0), QUARN_ERROR_INVALID_ARGUMENT);
    // UINT64_MAX * 2 wraps in 64 bits, so the dimensions must be refused before a byte count is
    // derived from them.
    EXPECT_EQ(quarn_verify_pixels(grey.data(), UINT64_MAX, 2, &v, nullptr, 0),
              QUARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(quarn_verify_picture(nullptr, &v, nullptr, 0), QUARN_ERROR_INVALID_ARGUMENT);

    // An empty picture, like a benchmark object's before its first run: not verified.
    ASSERT_EQ(quarn_verify_pixels(nullptr, 0, 0, &v, nullptr, 0), QUARN_OK);
    EXPECT_EQ(v.verified, 0);
    // -1 means that no wrong row is listed, not that the picture is right; verified has to be read
    // for that.
    EXPECT_EQ(v.first_wrong_row, -1);
    quarn_benchmark* benchmark = nullptr;
    ASSERT_EQ(quarn_create(&benchmark), QUARN_OK);
    ASSERT_EQ(quarn_verify_picture(benchmark, &v, nullptr, 0), QUARN_OK);
    EXPECT_EQ(v.verified, 0);
    EXPECT_EQ(v.width, 0u);
    quarn_destroy(benchmark);
}

}  // namespace
}  // namespace Native
