/*
 * Turns a picture held in memory as blue, green, red bytes into a complete PNG or PPM file. The
 * path's extension alone picks the encoder, both for the check made ahead of a run and for the
 * write itself, so the two agree on which names are accepted. The encoded bytes are built fully in
 * memory before writeFileWhole receives them, so a failed encoding leaves the path untouched.
 */
#include "cli/files/image_file.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

#include "cli/files/new_file.h"
#include "cli/files/safe_write.h"

namespace quarn::cli {

namespace fs = std::filesystem;

std::vector<unsigned char> rgbRow(const unsigned char* bgr, std::uint64_t width) {
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (std::size_t x = 0; x < width; ++x) {
        row[3 * x + 0] = bgr[3 * x + 2];
        row[3 * x + 1] = bgr[3 * x + 1];
        row[3 * x + 2] = bgr[3 * x + 0];
    }
    return row;
}

// A name that is only ".png" has no extension to the standard library, so it gives nullopt.
std::optional<ImageFormat> imageFormatFor(const fs::path& path) {
    std::string extension = path.extension().string();
    // Taking unsigned char matters: std::tolower is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png") return ImageFormat::png;
    if (extension == ".ppm") return ImageFormat::ppm;
    return std::nullopt;
}

std::string imagePathProblem(const fs::path& path) {
    if (!imageFormatFor(path)) {
        return "cannot tell the image format of \"" + path.string() +
               "\": the name must end in .png or .ppm";
    }
    return wholeFilePathProblem(path, "image");
}

std::vector<unsigned char> encodePpm(const unsigned char* bgr, std::uint64_t width,
                                     std::uint64_t height) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    // For 2 x 1 pixels the header takes 11 bytes and the pixels 6, so 17 are reserved.
    bytes.reserve(header.size() + static_cast<std::size_t>(width * height * 3));
    for (std::uint64_t y = 0; y < height; ++y) {
        // Rows must follow each other without padding, as row y starts at y * width * 3.
        const std::vector<unsigned char> row = rgbRow(bgr + y * width * 3, width);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

bool writeImageFile(const fs::path& path, const unsigned char* bgr, std::uint64_t width,
                    std::uint64_t height, const std::function<bool()>& stopRequested) {
    if (stopRequested && stopRequested()) return false;
    const std::optional<ImageFormat> format = imageFormatFor(path);
    // With no format, imagePathProblem returns its extension message, never "".
    if (!format) throw ImageWriteError(imagePathProblem(path));
    const std::vector<unsigned char> bytes =
        *format == ImageFormat::png ? encodePng(bgr, width, height) : encodePpm(bgr, width, height);
    try {
        return writeFileWhole(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            stopRequested);
    } catch (const FileWriteError& e) {
        throw ImageWriteError(e.what());
    }
}

}  // namespace quarn::cli
