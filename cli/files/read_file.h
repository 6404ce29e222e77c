#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

// Reading files that someone else may have placed: only regular files are read, so that a
// FIFO, a device or a socket in a file's place can neither block a reader forever nor feed it
// without end.
namespace quarn::cli {

// `path` opened for reading in binary mode when it is a regular file, checked on the file
// opened (never by its name beforehand) and opened without waiting for a writer. Null
// otherwise, with `problem` saying why: "a folder", "not a regular file (a FIFO, a device or a
// socket)", or the system's message.
std::FILE* openRegularFile(const std::filesystem::path& path, std::string& problem);

// The whole of the regular file `path` when it holds at most `limit` bytes; none otherwise,
// with `problem` saying why (as openRegularFile, "larger than LIMIT bytes", or the system's
// message when reading fails).
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit,
                                           std::string& problem);

}  // namespace quarn::cli
