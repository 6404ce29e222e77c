/*
 * Checks the comparison of a picture with a reference, row by row through short checksums and as a
 * whole through SHA-256. Most tests use a small picture and a reference computed from it, so a
 * change to a few bytes shows exactly which rows are reported. The last test looks at the built-in
 * reference itself.
 */
#include "cli/picture_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/sha256.h"

namespace quarn::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A 4 x 3 picture whose rows differ, and a reference made from it.
struct Fixture {
    static constexpr std::uint64_t kWidth = 4, kHeight = 3;
    std::vector<unsigned char> pixels;
    std::vector<std::uint64_t> rows;
    std::string sha256;
    // Points into sha256 and rows of the same object, so it is good only while that object lives,
    // and a copied Fixture would still point into the original.
    ReferencePicture reference{};

    Fixture() : pixels(kWidth * kHeight * 3) {
        // The last of the 36 bytes is 35 * 7 = 245, so nothing wraps and no two bytes are equal.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i * 7);
        rows = rowChecksums(pixels.data(), kWidth, kHeight);
        sha256 = support::sha256Hex(pixels.data(), pixels.size());
        // Filled in last, since assigning rows or sha256 afterwards could leave these pointers
        // dangling.
        reference = {kWidth, kHeight, sha256.c_str(), rows.data()};
    }
};

TEST(PictureCheck, RowChecksumIsTheFirstEightBytesOfTheRowsSha256) {
    // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223...
    const unsigned char abc[] = {'a', 'b', 'c'};
    // The first byte of the digest, ba, becomes the most significant one.
    EXPECT_EQ(rowChecksum(abc, 3), 0xba7816bf8f01cfeaull);
}

TEST(PictureCheck, TheCorrectPictureIsVerified) {
    const Fixture f;
    const PictureCheck check = checkPicture(f.pixels.data(), f.kWidth, f.kHeight, f.reference);
    EXPECT_TRUE(check.verified());
    EXPECT_EQ(check.sha256, f.sha256);
    EXPECT_EQ(verdictText(check, f.reference), "picture verified");
}

TEST(PictureCheck, ALowBitFlippedInTwoRowsNamesThoseRows) {
    Fixture f;
    std::vector<unsigned char> wrong = f.pixels;
    wrong[0] ^= 1;                      // row 0, first byte
    // 2 * 4 * 3 + 11 = 35, the last index of the picture.
    wrong[2 * f.kWidth * 3 + 11] ^= 1;  // row 2, last byte
    const PictureCheck check = checkPicture(wrong.data(), f.kWidth, f.kHeight, f.reference);
    EXPECT_FALSE(check.verified());
    EXPECT_THAT(check.mismatchedRows, ElementsAre(0u, 2u));
    EXPECT_EQ(verdictText(check, f.reference),
              "picture mismatch: 2 of 3 rows differ from the correct picture (first: row 0)");
}

TEST(PictureCheck, APictureOfAnotherSizeIsAMismatchOfEveryRow) {
    const Fixture f;
    // 2 x 6 pixels need the same 36 bytes as 4 x 3, so the buffer is large enough. The six rows
    // reported are those of the picture given, not the reference's three.
    const PictureCheck check = checkPicture(f.pixels.data(), 2, 6, f.reference);
    EXPECT_FALSE(check.verified());
    EXPECT_EQ(check.mismatchedRows.size(), 6u);
    EXPECT_THAT(verdictText(check, f.reference), HasSubstr("is 2 x 6, the correct one 4 x 3"));
}

TEST(PictureCheck, TheBuiltInReferenceIsWhole) {
    // Its rows and its whole hash must describe the same picture size.
    ASSERT_GT(kReferencePicture.height, 0u);
    ASSERT_NE(kReferencePicture.rowChecksums, nullptr);
    EXPECT_EQ(std::string(kReferencePicture.sha256).size(), 64u);
    EXPECT_EQ(kReferencePicture.width, 640u);
    EXPECT_EQ(kReferencePicture.height, 480u);
}

}  // namespace
}  // namespace quarn::cli
