/*
 * Creates files exclusively and reports name limits through the POSIX calls.
 */
#include "cli/files/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace quarn::cli {

std::FILE* createNewFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // Closing may change errno, and the caller reads it to learn why the creation failed.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::size_t longestFileName(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 on failure or when there is no limit; NAME_MAX then serves.
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// PATH_MAX counts the terminating NUL.
std::size_t longestPath() { return PATH_MAX - 1; }

}  // namespace quarn::cli
