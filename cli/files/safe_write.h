#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// How the command writes every file it makes (the picture, the chart): whole or not at all,
// and never through anything that already stands in the folder.
namespace quarn::cli {

class FileWriteError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// What the temporary name adds to the target's name: "." before it, ".tmp-" and 8 digits after.
inline constexpr std::size_t kTemporaryNameExtra = 1 + 5 + 8;

// What stops a file from being written to `path` later ("" when nothing does): a folder
// that does not exist or that takes no new file (tried by creating one and removing it), a
// path that names a folder or a special file that is neither a device nor a pipe, a device or
// pipe that this process may not write, a name or path too long for the system once the
// temporary name's extra characters are added. `what` names the file in the messages
// ("image", "output file").
std::string wholeFilePathProblem(const std::filesystem::path& path, const std::string& what);

// Whether `a` and `b` name the same file, however spelled: for files that exist, by the
// system's identity of the file (links followed, hard links alike); for names not yet taken,
// by the identity of their folder and the name in it.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes `bytes` to `path`. An ordinary file (or nothing) at `path` is replaced whole: the bytes
// go to a temporary file of a fresh name in the same folder, created only where no file of
// that name exists (so no file or link planted there is followed or overwritten), given the
// mode and owner of the file it replaces, flushed to the disk, then renamed over `path`, and
// the rename made durable; a failure (reported as FileWriteError, naming the path) leaves
// neither half a file nor the temporary file behind. A link at `path` to an ordinary file is
// replaced, not followed. A device or a pipe at `path` (or a link to one) is written through,
// never replaced; anything else (a folder, a disk, a socket) is refused with FileWriteError.
// When `stopRequested` (if given) is true once the bytes are written, the temporary file is
// removed and false returned: nothing was written. A second interrupt, which ends the process
// at once, removes the temporary file too. True when the file is in place.
bool writeFileWhole(const std::filesystem::path& path, std::string_view bytes,
                    const std::function<bool()>& stopRequested = {});

}  // namespace quarn::cli
