#include "cli/files/safe_write.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "cli/files/file_system.h"
#include "cli/files/new_file.h"
#include "cli/system/interrupt.h"

namespace quarn::cli {

namespace fs = std::filesystem;

namespace {

// "out.png" becomes, say, ".out.png.tmp-0012ab3f": 14 characters more, which kTemporaryNameExtra
// must match if this pattern changes.
std::string temporaryName(const fs::path& target) {
    std::random_device random;
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about the chained +.
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-";
    name += suffix;
    return name;
}

// The error is an errno value, hence the generic category.
std::string describe(const fs::path& path, int error) {
    return "cannot write " + path.string() + ": " + std::generic_category().message(error);
}

fs::path folderOf(const fs::path& path) {
    return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// A new file of a fresh temporary name beside `target`; null with errno set when none can be
// made. A name that exists is refused, so nothing else is overwritten.
std::FILE* createTemporary(const fs::path& target, fs::path& temporary) {
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 16 && file == nullptr; ++attempt) {
        temporary = target.parent_path() / temporaryName(target);
        file = createNewFile(temporary);
        if (file == nullptr && errno != EEXIST) break;
    }
    return file;
}

std::string refusedText(const fs::path& path, const StandingFile& standing) {
    return "cannot write " + path.string() + ": it is " + standing.what +
           ", and only ordinary files, devices and pipes are written";
}

// The temporary file written, flushed and renamed into place; the outcome as writeFileWhole's.
bool replaceWhole(const fs::path& path, std::string_view bytes,
                  const std::function<bool()>& stopRequested, bool keepProperties) {
    fs::path temporary;
    std::FILE* file = createTemporary(path, temporary);
    if (file == nullptr) throw FileWriteError(describe(path, errno));
    // Cleared on every way out: by then the file is renamed or removed.
    struct QuitGuard {
        explicit QuitGuard(const fs::path& file) { removeFileOnQuit(file); }
        ~QuitGuard() { forgetFileOnQuit(); }
    } quitGuard(temporary);
    const auto fail = [&](int error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw FileWriteError(describe(path, error));
    };

    if (keepProperties) keepModeAndOwner(path, file);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeError = errno;
    // On the disk before the rename: after a power loss the name holds the old bytes or the
    // new ones, never a file the rename got to before its contents did.
    const int syncError = written ? syncFile(file) : 0;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!written) fail(writeError);
    if (syncError != 0) fail(syncError);
    if (!closed) fail(closeError);
    if (stopRequested && stopRequested()) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw FileWriteError("cannot write " + path.string() + ": " + error.message());
    }
    if (const int folderError = syncFolder(folderOf(path)); folderError != 0) {
        throw FileWriteError("wrote " + path.string() + ", but could not make it durable: " +
                             std::generic_category().message(folderError));
    }
    return true;
}

}  // namespace

std::string wholeFilePathProblem(const fs::path& path, const std::string& what) {
    if (path.empty()) return "the " + what + " name is empty";
    const StandingFile standing = standingFile(path);
    if (standing.kind == StandingKind::folder)
        return std::string("\"") + path.string() + "\" is a folder, not a file name";
    if (standing.kind == StandingKind::refused) {
        return "cannot write the " + what + " \"" + path.string() + "\": it is " + standing.what +
               ", and only ordinary files, devices and pipes are written";
    }
    // A device or a pipe is written through: only it must take the bytes.
    if (standing.kind == StandingKind::writeThrough) {
        if (const int error = writableFile(path); error != 0) {
            return "cannot write the " + what + " \"" + path.string() +
                   "\": " + std::generic_category().message(error);
        }
        return "";
    }
    std::error_code error;
    const fs::path folder = folderOf(path);
    if (!fs::is_directory(folder, error)) {
        return "cannot write the " + what + " \"" + path.string() + "\": the folder \"" +
               folder.string() + "\" does not exist";
    }
    // The file is written under a longer temporary name first, which must fit as well.
    const std::size_t nameLength = path.filename().native().size() + kTemporaryNameExtra;
    if (const std::size_t longest = longestFileName(folder); nameLength > longest) {
        return "the " + what + " name is too long: the system takes names of at most " +
               std::to_string(longest) + " characters, and the " + what +
               " is first written under its name and " + std::to_string(kTemporaryNameExtra) +
               " more";
    }
    if (const std::size_t longest = longestPath();
        path.native().size() + kTemporaryNameExtra > longest) {
        return "the " + what + " path is too long: the system takes paths of at most " +
               std::to_string(longest) + " characters, and the " + what +
               " is first written under its name and " + std::to_string(kTemporaryNameExtra) +
               " more";
    }
    // Whether the folder takes a new file is known only by making one: permissions, a
    // read-only mount, a file system that makes no files (/proc) all say no alike.
    fs::path probe;
    std::FILE* file = createTemporary(path, probe);
    if (file == nullptr) {
        return "cannot write the " + what + " \"" + path.string() + "\": the folder \"" +
               folder.string() + "\" takes no new file (" + std::generic_category().message(errno) +
               ")";
    }
    std::fclose(file);
    fs::remove(probe, error);
    return "";
}

bool sameFile(const fs::path& a, const fs::path& b) {
    const std::optional<FileIdentity> first = fileIdentity(a);
    const std::optional<FileIdentity> second = fileIdentity(b);
    if (first || second) return first == second;
    // Neither exists yet: the same name in the same folder.
    if (a.filename() != b.filename()) return false;
    const std::optional<FileIdentity> firstFolder = fileIdentity(folderOf(a));
    return firstFolder && firstFolder == fileIdentity(folderOf(b));
}

bool writeFileWhole(const fs::path& path, std::string_view bytes,
                    const std::function<bool()>& stopRequested) {
    if (stopRequested && stopRequested()) return false;
    const StandingFile standing = standingFile(path);
    switch (standing.kind) {
        case StandingKind::folder:
            throw FileWriteError("cannot write " + path.string() + ": it is a folder");
        case StandingKind::refused:
            throw FileWriteError(refusedText(path, standing));
        case StandingKind::writeThrough:
            if (const int error = writeThrough(path, bytes); error != 0)
                throw FileWriteError(describe(path, error));
            return true;
        case StandingKind::regularFile:
        case StandingKind::nothing:
            break;
    }
    // A link is replaced, so there is no file of its own whose mode is to be kept.
    return replaceWhole(path, bytes, stopRequested,
                        standing.kind == StandingKind::regularFile && !standing.link);
}

}  // namespace quarn::cli
