#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace quarn::testkit {

// An empty folder of the running test's own under the system's temporary folder, named by
// `prefix`, the run's random seed and the test's name, so that tests run at once or again
// never share one. The test removes it.
inline std::filesystem::path freshTestFolder(const std::string& prefix,
                                             const std::filesystem::path& inside = {}) {
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (prefix + "_" + std::to_string(run.random_seed()) + "_" + run.current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / inside);
    return folder;
}

// The names in `folder`, sorted.
inline std::set<std::string> folderEntries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The bytes of `file`; empty when it cannot be read.
inline std::string fileContents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quarn::testkit
