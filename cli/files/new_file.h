#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>

namespace quarn::cli {

// Creates `path` for writing in binary mode, only if no file of that name exists yet (checked
// and created in one step by the system). Null with errno set on failure; EEXIST when the
// name is taken.
std::FILE* createNewFile(const std::filesystem::path& path);

// The system's limits on names, in the units of path::native(): the longest name of one
// entry in `folder`, and the longest path that a file can be opened by.
std::size_t longestFileName(const std::filesystem::path& folder);
std::size_t longestPath();

}  // namespace quarn::cli
