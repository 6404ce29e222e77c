#include "cli/files/read_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quarn::cli {

// A pipe or a device opened by name does not wait for a writer here; what was opened is
// checked, so that nothing can be swapped in between. The wide name keeps characters outside
// the ANSI code page.
std::FILE* openRegularFile(const std::filesystem::path& path, std::string& problem) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        problem = "a folder";
        return nullptr;
    }
    const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        problem = std::strerror(errno);
        return nullptr;
    }
    struct _stat64 status {};
    if (::_fstat64(fd, &status) != 0) {
        problem = std::strerror(errno);
        ::_close(fd);
        return nullptr;
    }
    if ((status.st_mode & _S_IFMT) != _S_IFREG) {
        problem = "not a regular file (a pipe or a device)";
        ::_close(fd);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "rb");
    if (file == nullptr) {
        problem = std::strerror(errno);
        ::_close(fd);
    }
    return file;
}

}  // namespace quarn::cli
