#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Writing a file so that it is there whole or not at all: the bytes go to a fresh temporary
// name in the same folder, created only if no file of that name exists (so no planted link is
// followed), and that file is then renamed over the target.
namespace quarn::cli {

class FileWriteError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// What stops a file from being written to `path` later ("" when nothing does): a folder
// that does not exist, a path that names a folder, a name or path too long for the system
// once the temporary name's extra characters are added. `what` names the file in the
// messages ("image", "output file").
std::string wholeFilePathProblem(const std::filesystem::path& path, const std::string& what);

// Writes `bytes` to `path` as above. A failure (FileWriteError) leaves neither half a file
// nor the temporary file behind. When `stopRequested` (if given) is true before the rename,
// the temporary file is removed and false returned: nothing was written. A second interrupt,
// which ends the process at once, removes the temporary file too. True when the file is in
// place.
bool writeWholeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes,
                    const std::function<bool()>& stopRequested = {});

}  // namespace quarn::cli
