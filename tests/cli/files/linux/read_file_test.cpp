#include "cli/files/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quarn::cli {
namespace {

namespace fs = std::filesystem;

// Only regular files are read, the check made without waiting for a FIFO's writer; a file past
// the limit is refused rather than cut.
TEST(ReadFile, OnlyRegularFilesWithinTheLimitAreRead) {
    const fs::path folder =
        fs::temp_directory_path() / ("quarn_read_file_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "small", std::ios::binary) << "one\ntwo";
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::size_t limit;
        const char* text;     // null: refused
        const char* problem;  // the start of the reason when refused
    } cases[] = {
        {folder / "small", 7, "one\ntwo", ""},
        {folder / "small", 100, "one\ntwo", ""},
        {folder / "small", 6, nullptr, "larger than 6 bytes"},
        {folder / "fifo", 100, nullptr, "not a regular file"},
        {"/dev/zero", 100, nullptr, "not a regular file"},
        {folder, 100, nullptr, "a folder"},
        {folder / "missing", 100, nullptr, "No such file"},
    };
    for (const auto& c : cases) {
        std::string problem;
        const std::optional<std::string> text = readRegularFile(c.path, c.limit, problem);
        if (c.text) {
            EXPECT_EQ(text, std::optional<std::string>(c.text)) << c.path;
        } else {
            EXPECT_FALSE(text) << c.path;
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.path << ": " << problem;
        }
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quarn::cli
