#include "cli/files/file_system.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

namespace quarn::cli {

namespace {

// Opens what `path` names (links followed) for looking at it, or for writing; null when it
// cannot.
HANDLE openExisting(const std::filesystem::path& path, DWORD access) {
    const HANDLE handle =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        default:
            return EIO;
    }
}

}  // namespace

StandingFile standingFile(const std::filesystem::path& path) {
    StandingFile standing;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    standing.link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Devices such as NUL and CON have no attributes to read, but open all the same.
    const HANDLE handle = openExisting(path, 0);
    if (handle == nullptr) return standing;
    const DWORD type = ::GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = type == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        standing.kind = StandingKind::writeThrough;
    } else if (known) {
        standing.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                            ? StandingKind::folder
                            : StandingKind::regularFile;
    } else {
        standing.kind = StandingKind::refused;
        standing.what = "a special file";
    }
    return standing;
}

int writeThrough(const std::filesystem::path& path, std::string_view bytes) {
    const HANDLE handle = openExisting(path, GENERIC_WRITE);
    if (handle == nullptr) return errnoOf(::GetLastError());
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        ::CloseHandle(handle);
        return ENOTSUP;
    }
    int error = 0;
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
            error = errnoOf(::GetLastError());
            break;
        }
        bytes.remove_prefix(written);
    }
    ::CloseHandle(handle);
    return error;
}

int writableFile(const std::filesystem::path& path) {
    const HANDLE handle = openExisting(path, GENERIC_WRITE);
    if (handle == nullptr) return errnoOf(::GetLastError());
    ::CloseHandle(handle);
    return 0;
}

// The new file takes the access rules its folder hands down, as the old one did when it was
// made there; Windows keeps no mode bits and lets no ordinary process give a file away.
void keepModeAndOwner(const std::filesystem::path&, std::FILE*) {}

int syncFile(std::FILE* file) {
    if (std::fflush(file) != 0) return errno;
    return ::_commit(::_fileno(file)) == 0 ? 0 : errno;
}

// NTFS journals its folders' names itself; a folder cannot be flushed by an ordinary process.
int syncFolder(const std::filesystem::path&) { return 0; }

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    const HANDLE handle = openExisting(path, 0);
    if (handle == nullptr) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace quarn::cli
