/*
 * Creates a file for binary writing only if nothing exists at the path yet; on failure it returns
 * null with errno telling why.
 */
#include "cli/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quarn::cli {

std::FILE* createNewFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

}  // namespace quarn::cli
