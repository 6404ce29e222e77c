/*
 * Judges a rendered picture of 3-byte pixels against a reference, row by row and as a whole.
 * checkPicture hashes the whole buffer, compares the dimensions, then compares one checksum per
 * row and records the rows that differ. verdictText puts that record into words and needs the same
 * reference the check was made with.
 */
#include "cli/picture_check.h"

#include "support/sha256.h"

namespace quarn::cli {

std::uint64_t rowChecksum(const unsigned char* row, std::size_t bytes) {
    support::Sha256 hash;
    hash.update(row, bytes);
    const auto digest = hash.finish();
    std::uint64_t value = 0;
    // Each step moves the earlier bytes up by 8 bits: digest bytes 0x12, 0x34 give 0x12, then
    // 0x1234.
    for (int i = 0; i < 8; ++i) value = value << 8 | digest[static_cast<std::size_t>(i)];
    return value;
}

std::vector<std::uint64_t> rowChecksums(const unsigned char* pixels, std::uint64_t width,
                                        std::uint64_t height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint64_t> sums;
    sums.reserve(static_cast<std::size_t>(height));
    for (std::uint64_t y = 0; y < height; ++y) {
        sums.push_back(rowChecksum(pixels + static_cast<std::size_t>(y) * rowBytes, rowBytes));
    }
    return sums;
}

PictureCheck checkPicture(const unsigned char* pixels, std::uint64_t width, std::uint64_t height,
                          const ReferencePicture& reference) {
    PictureCheck check;
    check.width = width;
    check.height = height;
    const std::size_t bytes = static_cast<std::size_t>(width * height * 3);
    check.sha256 = support::sha256Hex(pixels, bytes);
    check.sizeMatches = width == reference.width && height == reference.height;
    // The reference's row checksums are indexed by row number below, which needs equal heights, so
    // a picture of another size leaves here with every row listed.
    if (!check.sizeMatches) {
        for (std::uint64_t y = 0; y < height; ++y) check.mismatchedRows.push_back(y);
        return check;
    }
    const std::vector<std::uint64_t> sums = rowChecksums(pixels, width, height);
    for (std::uint64_t y = 0; y < height; ++y) {
        if (sums[static_cast<std::size_t>(y)] != reference.rowChecksums[y]) {
            check.mismatchedRows.push_back(y);
        }
    }
    // Rows that all match but a whole that does not would mean a checksum collision; the
    // whole picture's hash has the last word.
    if (check.mismatchedRows.empty() && check.sha256 != reference.sha256) {
        // verified() looks at the row list and not at sha256, so listing every row is what makes
        // this case fail.
        for (std::uint64_t y = 0; y < height; ++y) check.mismatchedRows.push_back(y);
    }
    return check;
}

std::string verdictText(const PictureCheck& check, const ReferencePicture& reference) {
    if (check.verified()) return "picture verified";
    if (!check.sizeMatches) {
        return "picture mismatch: the picture is " + std::to_string(check.width) + " x " +
               std::to_string(check.height) + ", the correct one " +
               std::to_string(reference.width) + " x " + std::to_string(reference.height);
    }
    // Here the size matches and the check is still unverified, so the list holds at least one row
    // and front() has something to read.
    const std::size_t rows = check.mismatchedRows.size();
    return "picture mismatch: " + std::to_string(rows) + " of " + std::to_string(check.height) +
           (rows == 1 ? " row differs" : " rows differ") +
           " from the correct picture (first: row " + std::to_string(check.mismatchedRows.front()) +
           ")";
}

}  // namespace quarn::cli
