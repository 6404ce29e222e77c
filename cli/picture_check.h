#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/reference_picture.h"

namespace quarn::cli {

// A row's checksum: the first 8 bytes of the SHA-256 of its bytes, read big-endian.
std::uint64_t rowChecksum(const unsigned char* row, std::size_t bytes);

// The checksum of every row of a picture of 3-byte pixels whose rows follow without gaps.
std::vector<std::uint64_t> rowChecksums(const unsigned char* pixels, std::uint64_t width,
                                        std::uint64_t height);

// A rendered picture compared with the correct one.
struct PictureCheck {
    std::string sha256;  // of the picture as rendered
    bool sizeMatches = false;
    std::vector<std::uint64_t>
        mismatchedRows;  // row numbers, top row 0; all rows on a size mismatch
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool verified() const { return sizeMatches && mismatchedRows.empty(); }
};

PictureCheck checkPicture(const unsigned char* pixels, std::uint64_t width, std::uint64_t height,
                          const ReferencePicture& reference = kReferencePicture);

// One line for people: "picture verified", or what is wrong with the picture.
std::string verdictText(const PictureCheck& check,
                        const ReferencePicture& reference = kReferencePicture);

}  // namespace quarn::cli
