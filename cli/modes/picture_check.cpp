/*
 * Has the library compare a rendered picture with the correct one and words the result.
 * checkPicture turns the library's verdict into a PictureCheck, throwing when there is none, and
 * verdictText makes one line of it.
 */
#include "cli/modes/picture_check.h"

#include <stdexcept>

#include "quarn/quarn.h"

namespace quarn::cli {

PictureCheck checkPicture(const unsigned char* pixels, std::uint64_t width, std::uint64_t height) {
    quarn_picture_verdict verdict{};
    verdict.size = sizeof verdict;
    // Every row can be wrong: room for all of them.
    std::vector<std::uint64_t> rows(static_cast<std::size_t>(height));
    if (quarn_verify_pixels(pixels, width, height, &verdict, rows.data(), rows.size()) !=
        QUARN_OK) {
        throw std::runtime_error(std::string("cannot verify the picture: ") +
                                 quarn_get_last_error_message());
    }
    // Cut to the number of rows reported as wrong: verified() takes an empty list to mean that
    // there are none.
    rows.resize(static_cast<std::size_t>(verdict.wrong_rows));
    PictureCheck check;
    check.sha256 = verdict.sha256;
    check.sizeMatches = verdict.size_matches != 0;
    check.mismatchedRows = std::move(rows);
    check.width = verdict.width;
    check.height = verdict.height;
    return check;
}

std::string verdictText(const PictureCheck& check) {
    if (check.verified()) return "picture verified";
    if (!check.sizeMatches) {
        return "picture mismatch: the picture is " + std::to_string(check.width) + " x " +
               std::to_string(check.height) + ", not the correct picture's size";
    }
    // A picture that is neither verified nor of the wrong size has at least one row listed, so
    // front() below has an element.
    const std::size_t rows = check.mismatchedRows.size();
    return "picture mismatch: " + std::to_string(rows) + " of " + std::to_string(check.height) +
           (rows == 1 ? " row differs" : " rows differ") +
           " from the correct picture (first: row " + std::to_string(check.mismatchedRows.front()) +
           ")";
}

}  // namespace quarn::cli
