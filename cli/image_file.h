#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarn::cli {

enum class ImageFormat { png, ppm };

// The format a file name asks for, by its extension (".png" or ".ppm", any case).
std::optional<ImageFormat> imageFormatFor(const std::filesystem::path& path);

// What stops a picture from being written to `path` later ("" when nothing does): an unknown
// extension, a folder that does not exist, a path that names a folder. Checked before a run
// so that a long run never ends in a path error.
std::string imagePathProblem(const std::filesystem::path& path);

// One row of the picture's blue, green, red pixels in red, green, blue order.
std::vector<unsigned char> rgbRow(const unsigned char* bgr, std::uint64_t width);

// The file's bytes: a picture of 3-byte pixels stored blue, green, red with rows top-down,
// encoded in normal red, green, blue order.
std::vector<unsigned char> encodePpm(const unsigned char* bgr, std::uint64_t width,
                                     std::uint64_t height);
std::vector<unsigned char> encodePng(const unsigned char* bgr, std::uint64_t width,
                                     std::uint64_t height);

class ImageWriteError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// Writes the picture in the format of the path's extension. The bytes go to a new temporary
// file in the same folder, which is then renamed over `path`, so a failure (reported as
// ImageWriteError) leaves neither half a picture nor the temporary file behind. When
// `stopRequested` (if given) is true before the rename, the temporary file is removed and
// false returned: nothing was written. A second interrupt, which ends the process at once,
// removes the temporary file too. True when the picture is in place.
bool writeImageFile(const std::filesystem::path& path, const unsigned char* bgr,
                    std::uint64_t width, std::uint64_t height,
                    const std::function<bool()>& stopRequested = {});

// Writes `size` bytes to `path` the way writeImageFile writes a picture: through a new
// temporary file in the same folder (created only if no file of its name exists, so never
// through a planted link) that is renamed over `path`. Throws ImageWriteError; false when
// `stopRequested` was true before the rename (nothing written).
bool writeFileAtomically(const std::filesystem::path& path, const void* bytes, std::size_t size,
                         const std::function<bool()>& stopRequested = {});

}  // namespace quarn::cli
