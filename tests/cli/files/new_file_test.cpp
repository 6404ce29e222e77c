/*
 * Checks that createNewFile makes a file only where none stands, and that it reports a failure as
 * a null pointer with the reason in errno.
 */
#include "cli/files/new_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/testkit/test_folder.h"

namespace quarn::cli {
namespace {

namespace fs = std::filesystem;

TEST(NewFile, CreatesOnlyANameThatIsFreeAndWritesBinary) {
    const fs::path folder = testkit::freshTestFolder("quarn_new_file_test");
    const fs::path path = folder / "picture.ppm";

    std::FILE* file = createNewFile(path);
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    // A line break and a byte above 127 come out unchanged: no text-mode translation.
    ASSERT_EQ(std::fwrite("P6\n\xff", 1, 4, file), 4u);
    ASSERT_EQ(std::fclose(file), 0);

    // A successful call need not reset errno, so it is cleared for EEXIST to come from this call.
    errno = 0;
    EXPECT_EQ(createNewFile(path), nullptr) << "an existing file was opened again";
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(testkit::fileContents(path), "P6\n\xff") << "the existing file was touched";

    // A missing parent folder is not created on the way.
    errno = 0;
    EXPECT_EQ(createNewFile(folder / "missing" / "picture.ppm"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quarn::cli
