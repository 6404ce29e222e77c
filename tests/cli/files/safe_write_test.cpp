#include "cli/files/safe_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/files/file_system.h"
#include "tests/testkit/test_folder.h"

namespace quarn::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class SafeWrite : public ::testing::Test {
   protected:
    void SetUp() override { folder_ = testkit::freshTestFolder("quarn_safe_write_test", "sub"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// One file however spelled: by the system's identity of the file, or for names not yet
// taken, of the folder and the name in it.
TEST_F(SafeWrite, SameFileComparesIdentityNotSpelling) {
    const fs::path file = folder_ / "x.ppm";
    std::ofstream(file) << "picture";
    fs::create_hard_link(file, folder_ / "hard.json");
    std::ofstream(folder_ / "other.json") << "document";
    const struct {
        fs::path a;
        fs::path b;
        bool same;
    } cases[] = {
        {file, file, true},
        {file, folder_ / "sub" / ".." / "x.ppm", true},
        {file, folder_ / "hard.json", true},
        {file, folder_ / "other.json", false},
        {file, folder_ / "new.json", false},  // one exists, the other not
        {folder_ / "new.ppm", folder_ / "sub" / ".." / "new.ppm", true},
        {folder_ / "new.ppm", folder_ / "sub" / "new.ppm", false},
        {folder_ / "new.ppm", folder_ / "new.json", false},
        {folder_ / "missing" / "a.ppm", folder_ / "missing" / "a.ppm", false},  // no folder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
        EXPECT_EQ(sameFile(c.b, c.a), c.same) << c.b << " and " << c.a;
    }
}

// What stands at a path decides how it is written: an ordinary file or nothing is replaced
// whole, a folder refused; the check before a run says the same and leaves no file behind.
TEST_F(SafeWrite, AnOrdinaryFileIsReplacedWholeAndAFolderRefused) {
    const fs::path file = folder_ / "r.json";
    EXPECT_EQ(standingFile(file).kind, StandingKind::nothing);
    EXPECT_EQ(wholeFilePathProblem(file, "output file"), "");
    EXPECT_TRUE(writeFileWhole(file, "first"));
    EXPECT_EQ(standingFile(file).kind, StandingKind::regularFile);
    EXPECT_TRUE(writeFileWhole(file, "second"));
    EXPECT_EQ(testkit::fileContents(file), "second");
    EXPECT_EQ(standingFile(folder_ / "sub").kind, StandingKind::folder);
    EXPECT_THAT(wholeFilePathProblem(folder_ / "sub", "output file"), HasSubstr("is a folder"));
    EXPECT_THROW(writeFileWhole(folder_ / "sub", "x"), FileWriteError);
    EXPECT_THAT(wholeFilePathProblem(folder_ / "missing" / "r.json", "output file"),
                HasSubstr("does not exist"));
    EXPECT_EQ(testkit::folderEntries(folder_), (std::set<std::string>{"r.json", "sub"}))
        << "a probe or temporary file left";
}

}  // namespace
}  // namespace quarn::cli
