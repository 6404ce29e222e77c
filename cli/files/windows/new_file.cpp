#include "cli/files/new_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

namespace quarn::cli {

// The system C runtime's fopen knows no "x" mode (it fails with EINVAL), so the exclusive
// creation goes through _wopen's _O_EXCL, which the system performs atomically; the wide
// name also keeps characters outside the ANSI code page.
std::FILE* createNewFile(const std::filesystem::path& path) {
    const int fd =
        ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::_close(fd);
        errno = error;
    }
    return file;
}

// A component of at most 255 UTF-16 units, and a path within MAX_PATH (260 with its NUL), since
// the command does not declare itself aware of longer ones.
std::size_t longestFileName(const std::filesystem::path&) { return 255; }

std::size_t longestPath() { return MAX_PATH - 1; }

}  // namespace quarn::cli
