/*
 * Tells whether a rendered picture equals the reference and, if not, which rows differ.
 * verifyPicture hashes the whole picture, compares the sizes, then sets a short checksum of each
 * row beside the reference's table. The row sums locate a difference; the SHA-256 of the whole
 * settles whether there is one.
 */
#include "benchmark/picture_verification.h"

#include "support/sha256.h"

namespace Native {

std::uint64_t rowChecksum(const unsigned char* row, std::size_t bytes) {
    quarn::support::Sha256 hash;
    hash.update(row, bytes);
    const auto digest = hash.finish();
    std::uint64_t value = 0;
    // Keeps the first 8 digest bytes, the first one highest: 01 02 03 04 05 06 07 08 become
    // 0x0102030405060708, whatever the machine's byte order.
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

PictureVerdict verifyPicture(const unsigned char* pixels, std::uint64_t width, std::uint64_t height,
                             const ReferencePicture& reference) {
    PictureVerdict verdict;
    verdict.width = width;
    verdict.height = height;
    const std::size_t bytes = static_cast<std::size_t>(width * height * 3);
    verdict.sha256 = quarn::support::sha256Hex(pixels, bytes);
    verdict.sizeMatches = width == reference.width && height == reference.height;
    // Rows of pictures of unequal size cannot be paired, so every row counts as wrong. Returning
    // here also keeps the loop below from reading past a shorter reference table.
    if (!verdict.sizeMatches) {
        for (std::uint64_t y = 0; y < height; ++y) verdict.wrongRows.push_back(y);
        return verdict;
    }
    const std::vector<std::uint64_t> sums = rowChecksums(pixels, width, height);
    for (std::uint64_t y = 0; y < height; ++y) {
        if (sums[static_cast<std::size_t>(y)] != reference.rowChecksums[y]) {
            verdict.wrongRows.push_back(y);
        }
    }
    // Rows that all match but a whole that does not would mean a checksum collision; the
    // whole picture's hash has the last word.
    if (verdict.wrongRows.empty() && verdict.sha256 != reference.sha256) {
        for (std::uint64_t y = 0; y < height; ++y) verdict.wrongRows.push_back(y);
    }
    return verdict;
}

}  // namespace Native
