#pragma once

#include <cstdio>
#include <filesystem>

namespace quarn::cli {

// Creates `path` for writing in binary mode, only if no file of that name exists yet (checked
// and created in one step by the system). Null with errno set on failure; EEXIST when the
// name is taken.
std::FILE* createNewFile(const std::filesystem::path& path);

}  // namespace quarn::cli
