#include "cli/files/image_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/testkit/test_folder.h"

namespace quarn::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Two pixels in the library's layout: blue, green, red.
const unsigned char kBgr[] = {1, 2, 3, 250, 128, 0};

class ImageFile : public ::testing::Test {
   protected:
    void SetUp() override { folder_ = testkit::freshTestFolder("quarn_image_file_test"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST(ImageFormat, ComesFromTheExtensionInAnyCase) {
    EXPECT_EQ(imageFormatFor("a.png"), ImageFormat::png);
    EXPECT_EQ(imageFormatFor("dir.x/a.PNG"), ImageFormat::png);
    EXPECT_EQ(imageFormatFor("a.Ppm"), ImageFormat::ppm);
    EXPECT_EQ(imageFormatFor("a.bmp"), std::nullopt);
    EXPECT_EQ(imageFormatFor("png"), std::nullopt);
    EXPECT_EQ(imageFormatFor("a.png.tmp"), std::nullopt);
}

TEST(ImageFormat, PpmIsBinaryP6InRedGreenBlueOrder) {
    const std::vector<unsigned char> bytes = encodePpm(kBgr, 2, 1);
    const std::string header = "P6\n2 1\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + 6);
    EXPECT_EQ(
        std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header.size())),
        header);
    EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 6, bytes.end()),
              (std::vector<unsigned char>{3, 2, 1, 0, 128, 250}));
}

TEST_F(ImageFile, WritesTheFileAndLeavesNoTemporaryBehind) {
    const fs::path target = folder_ / "picture.ppm";
    { std::ofstream(target) << "an older picture"; }
    writeImageFile(target, kBgr, 2, 1);
    std::ifstream file(target, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(bytes, encodePpm(kBgr, 2, 1));
    EXPECT_EQ(testkit::folderEntries(folder_), std::set<std::string>{"picture.ppm"});
}

TEST_F(ImageFile, AFailedWriteLeavesNothingBehind) {
    // The target is a folder: the bytes are written, the rename fails.
    fs::create_directories(folder_ / "taken.png" / "inside");
    EXPECT_THROW(writeImageFile(folder_ / "taken.png", kBgr, 2, 1), ImageWriteError);
    EXPECT_EQ(testkit::folderEntries(folder_), std::set<std::string>{"taken.png"});
    // The folder does not exist: not even a temporary file can be made.
    EXPECT_THROW(writeImageFile(folder_ / "missing" / "a.png", kBgr, 2, 1), ImageWriteError);
    EXPECT_EQ(testkit::folderEntries(folder_), std::set<std::string>{"taken.png"});
}

// A stop before the picture is in place leaves nothing: neither the picture nor the
// temporary file it was being written to.
TEST_F(ImageFile, AStopWhileWritingLeavesNoFile) {
    for (const int stopAtCheck : {1, 2}) {
        SCOPED_TRACE(stopAtCheck == 1 ? "stopped before the write"
                                      : "stopped after the bytes were written");
        int checks = 0;
        EXPECT_FALSE(writeImageFile(folder_ / "picture.png", kBgr, 2, 1,
                                    [&] { return ++checks >= stopAtCheck; }));
        EXPECT_EQ(checks, stopAtCheck);
        EXPECT_TRUE(testkit::folderEntries(folder_).empty());
    }
    EXPECT_TRUE(writeImageFile(folder_ / "picture.png", kBgr, 2, 1, [] { return false; }));
    EXPECT_EQ(testkit::folderEntries(folder_), std::set<std::string>{"picture.png"});
}

TEST_F(ImageFile, PathProblemsAreFoundBeforeARun) {
    EXPECT_EQ(imagePathProblem(folder_ / "a.png"), "");
    EXPECT_EQ(imagePathProblem("relative.ppm"), "");
    EXPECT_THAT(imagePathProblem(folder_ / "a.jpg"), HasSubstr("must end in .png or .ppm"));
    EXPECT_THAT(imagePathProblem(folder_ / "missing" / "a.png"), HasSubstr("does not exist"));
    fs::create_directories(folder_ / "dir.png");
    EXPECT_THAT(imagePathProblem(folder_ / "dir.png"), HasSubstr("is a folder"));
    // The temporary name is 14 characters longer than the picture's and must fit too (the
    // whole path as well, which on some systems is little more than a name).
    EXPECT_EQ(imagePathProblem(folder_ / (std::string(100, 'x') + ".png")), "");
    EXPECT_THAT(imagePathProblem(folder_ / (std::string(240, 'x') + ".png")),
                HasSubstr("too long"));
    EXPECT_THAT(imagePathProblem(folder_ / (std::string(5000, 'x') + ".png")),
                HasSubstr("too long"));
}

}  // namespace
}  // namespace quarn::cli
