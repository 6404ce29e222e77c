#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The few calls on files that the command makes beyond the standard library's, each answered
// by the operating system's own code (cli/files/linux, cli/files/windows).
namespace quarn::cli {

// What stands at a path that a file is to be written to, links followed.
enum class StandingKind {
    nothing,       // no file of that name (or a link to nothing)
    regularFile,   // an ordinary file: replaced whole
    folder,        // a folder: never written
    writeThrough,  // a device or a FIFO (pipe): written through, never replaced
    refused,       // something that can be neither replaced nor written (a socket, a disk)
};
struct StandingFile {
    StandingKind kind = StandingKind::nothing;
    bool link = false;  // the name itself is a symbolic link
    std::string what;   // for refused: what it is, as "a block device"
};
StandingFile standingFile(const std::filesystem::path& path);

// Writes all of `bytes` into the device or FIFO at `path` (links followed), opening it for
// writing without creating or truncating anything; blocks until a FIFO has a reader. 0, or the
// error number (ENOTSUP when what it opened is an ordinary file or a folder after all).
int writeThrough(const std::filesystem::path& path, std::string_view bytes);

// Whether this process may write to the existing file at `path`: 0, or the error number.
int writableFile(const std::filesystem::path& path);

// Gives `file`, just created to replace the ordinary file `existing`, the permissions and owner
// of `existing`, as far as this process is allowed to.
void keepModeAndOwner(const std::filesystem::path& existing, std::FILE* file);

// Flushes `file` and everything written to it to the disk: 0, or the error number.
int syncFile(std::FILE* file);
// Makes the names just created or renamed in `folder` durable: 0, or the error number.
int syncFolder(const std::filesystem::path& folder);

// Which file a path names, links followed, comparable across paths: the same file has the
// same identity however it is spelled (a link, a hard link, "sub/../x"). Empty when the path
// names no file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

}  // namespace quarn::cli
