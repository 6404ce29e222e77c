/*
 * Reads a regular file into a string in blocks of at most 64 KiB, leaving the open and its type
 * check to openRegularFile.
 */
#include "cli/files/read_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace quarn::cli {

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit,
                                           std::string& problem) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openRegularFile(path, problem),
                                                               &std::fclose);
    if (!file) return std::nullopt;
    std::string bytes;
    char block[1 << 16];
    // One byte past the limit tells a file that is too large.
    while (bytes.size() <= limit) {
        // With a limit of 10 and 8 bytes held, at most 3 more are asked for.
        const std::size_t wanted = std::min(sizeof block, limit + 1 - bytes.size());
        // Cleared so that an older error is not reported when fread fails without setting errno.
        errno = 0;
        const std::size_t got = std::fread(block, 1, wanted, file.get());
        bytes.append(block, got);
        // A short count means the end of the file unless ferror says otherwise.
        if (got < wanted) {
            if (std::ferror(file.get()) != 0) {
                problem = errno != 0 ? std::strerror(errno) : "the system could not read it";
                return std::nullopt;
            }
            break;
        }
    }
    if (bytes.size() > limit) {
        problem = "larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace quarn::cli
