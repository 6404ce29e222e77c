/*
 * Checks the comparison of a finished picture with the library's own reference, and the sentence
 * that verdictText makes of the result.
 */
#include "cli/modes/picture_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace quarn::cli {
namespace {

using ::testing::HasSubstr;

TEST(PictureCheck, TheLibrarysVerdictOnTheCorrectSizeWithWrongRows) {
    // A uniform picture of the correct size matches no row of the real one.
    const std::vector<unsigned char> grey(640 * 480 * 3, 0x80);
    const PictureCheck check = checkPicture(grey.data(), 640, 480);
    EXPECT_TRUE(check.sizeMatches);
    EXPECT_FALSE(check.verified());
    EXPECT_EQ(check.mismatchedRows.size(), 480u);
    // A SHA-256 digest has 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(check.sha256.size(), 64u);
    EXPECT_EQ(verdictText(check),
              "picture mismatch: 480 of 480 rows differ from the correct picture (first: row 0)");
}

TEST(PictureCheck, VerdictTexts) {
    PictureCheck check;
    check.sizeMatches = true;
    check.width = 640;
    check.height = 480;
    EXPECT_EQ(verdictText(check), "picture verified");
    // Noun and verb follow the number of wrong rows, 1, and not the 480 rows of the picture.
    check.mismatchedRows = {17};
    EXPECT_EQ(verdictText(check),
              "picture mismatch: 1 of 480 row differs from the correct picture (first: row 17)");
    // The list still holds row 17, yet the text now reports the size.
    check.sizeMatches = false;
    check.width = 2;
    check.height = 6;
    EXPECT_THAT(verdictText(check), HasSubstr("the picture is 2 x 6"));
}

}  // namespace
}  // namespace quarn::cli
