#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/files/safe_write.h"

namespace quarn::cli {

enum class ImageFormat { png, ppm };

// The format a file name asks for, by its extension (".png" or ".ppm", any case).
std::optional<ImageFormat> imageFormatFor(const std::filesystem::path& path);

// What stops a picture from being written to `path` later ("" when nothing does): an unknown
// extension, or what wholeFilePathProblem (cli/files/safe_write.h) finds. Checked before a run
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

using ImageWriteError = FileWriteError;

// Writes the picture in the format of the path's extension, through writeFileWhole
// (cli/files/safe_write.h): whole or not at all, a failure reported as ImageWriteError. When
// `stopRequested` (if given) is true before the picture is in place, nothing is written and
// false returned. True when the picture is in place.
bool writeImageFile(const std::filesystem::path& path, const unsigned char* bgr,
                    std::uint64_t width, std::uint64_t height,
                    const std::function<bool()>& stopRequested = {});

}  // namespace quarn::cli
