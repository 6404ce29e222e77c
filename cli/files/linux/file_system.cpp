#include "cli/files/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quarn::cli {

StandingFile standingFile(const std::filesystem::path& path) {
    StandingFile standing;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return standing;
    if (S_ISLNK(info.st_mode)) {
        standing.link = true;
        if (::stat(path.c_str(), &info) != 0) return standing;  // a link to nothing
    }
    if (S_ISREG(info.st_mode)) {
        standing.kind = StandingKind::regularFile;
    } else if (S_ISDIR(info.st_mode)) {
        standing.kind = StandingKind::folder;
    } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
        standing.kind = StandingKind::writeThrough;
    } else {
        // A disk is never written with a document; a socket cannot be opened as a file.
        standing.kind = StandingKind::refused;
        standing.what = S_ISBLK(info.st_mode)    ? "a block device"
                        : S_ISSOCK(info.st_mode) ? "a socket"
                                                 : "a special file";
    }
    return standing;
}

int writeThrough(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    // What was a device when looked at may have been replaced by an ordinary file since: that
    // is never written into in place.
    if (::fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
        ::close(fd);
        return ENOTSUP;
    }
    int error = 0;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

int writableFile(const std::filesystem::path& path) {
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

void keepModeAndOwner(const std::filesystem::path& existing, std::FILE* file) {
    struct stat info {};
    if (::stat(existing.c_str(), &info) != 0) return;
    const int fd = ::fileno(file);
    // The owner first: a change of owner clears the set-id bits that the mode then restores.
    // Only root may give a file away; anyone may keep its group if they belong to it.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    }
    ::fchmod(fd, info.st_mode & 07777);
}

int syncFile(std::FILE* file) {
    if (std::fflush(file) != 0) return errno;
    return ::fsync(::fileno(file)) == 0 ? 0 : errno;
}

int syncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all (EINVAL): they keep no more than that.
    return error == EINVAL ? 0 : error;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace quarn::cli
