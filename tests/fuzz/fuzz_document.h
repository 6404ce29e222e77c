#pragma once

// Reading a fuzzed result document, for the fuzz targets of the document readers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/documents/document_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace quarn::fuzz {

// What `read` makes of the input as the text of the file "fuzz.json", or nothing when it
// refused it as a document; a refusal must name the file.
template <class Read>
auto readFuzzedDocument(const std::uint8_t* data, std::size_t size, Read read)
    -> std::optional<decltype(read(std::string_view(), std::string()))> {
    try {
        return read(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
    } catch (const cli::DocumentError& e) {
        require(std::string_view(e.what()).rfind("fuzz.json: ", 0) == 0,
                "a document was refused without naming its file");
        return std::nullopt;
    }
}

}  // namespace quarn::fuzz
