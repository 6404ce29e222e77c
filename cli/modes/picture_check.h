#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarn::cli {

// A rendered picture as the library judged it against the correct one.
struct PictureCheck {
    std::string sha256;  // of the picture as rendered
    bool sizeMatches = false;
    std::vector<std::uint64_t>
        mismatchedRows;  // row numbers, top row 0; all rows on a size mismatch
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool verified() const { return sizeMatches && mismatchedRows.empty(); }
};

// The library's verdict on width x height pixels in its layout (quarn_verify_pixels).
// Throws std::runtime_error with the library's message when it cannot give one.
PictureCheck checkPicture(const unsigned char* pixels, std::uint64_t width, std::uint64_t height);

// One line for people: "picture verified", or what is wrong with the picture.
std::string verdictText(const PictureCheck& check);

}  // namespace quarn::cli
