/*
 * Puts a file in place by filling a temporary one in the target's folder and renaming it over the
 * target, so a failed write leaves the earlier content alone. wholeFilePathProblem finds the
 * foreseeable obstacles beforehand, counting the longer temporary name. While the temporary file
 * exists it is registered with the interrupt code, and each exit from writeFileWhole renames or
 * removes it before that registration ends.
 */
#include "cli/files/safe_write.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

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

}  // namespace

std::string wholeFilePathProblem(const fs::path& path, const std::string& what) {
    if (path.empty()) return "the " + what + " name is empty";
    std::error_code error;
    if (fs::is_directory(path, error))
        return std::string("\"") + path.string() + "\" is a folder, not a file name";
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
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
    return "";
}

bool writeFileWhole(const fs::path& path, std::string_view bytes,
                    const std::function<bool()>& stopRequested) {
    if (stopRequested && stopRequested()) return false;
    const fs::path folder = path.parent_path();
    fs::path temporary;
    std::FILE* file = nullptr;
    // A fresh name each try; a name that exists is refused, so nothing else is overwritten.
    for (int attempt = 0; attempt < 16 && file == nullptr; ++attempt) {
        // For a bare file name the folder is empty and the joined path is just the temporary name,
        // in the current directory.
        temporary = folder / temporaryName(path);
        file = createNewFile(temporary);
        // Only a taken name is worth another try; other errors would come back, so they end the
        // loop with errno intact for the message.
        if (file == nullptr && errno != EEXIST) break;
    }
    if (file == nullptr) throw FileWriteError(describe(path, errno));
    // Cleared on every way out: by then the file is renamed or removed.
    struct QuitGuard {
        // Constructed only after the creation succeeded, so a file that this call did not make is
        // never registered for removal.
        explicit QuitGuard(const fs::path& file) { removeFileOnQuit(file); }
        ~QuitGuard() { forgetFileOnQuit(); }
    } quitGuard(temporary);

    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved at once, since fclose may overwrite errno.
    const int writeError = errno;
    // fclose flushes what is still buffered, so a full disk may show only here. The file must also
    // be closed before the rename or removal, which Windows can refuse for an open file.
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!written || !closed) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw FileWriteError(describe(path, !written ? writeError : closeError));
    }
    // The last chance to stop: past this point the rename goes ahead.
    if (stopRequested && stopRequested()) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    std::error_code error;
    // Both names are in one folder, so this replaces an existing target without copying across
    // file systems.
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        // Uses the error's own message rather than describe, because a filesystem error may carry
        // system codes that are not errno values.
        throw FileWriteError("cannot write " + path.string() + ": " + error.message());
    }
    return true;
}

}  // namespace quarn::cli
