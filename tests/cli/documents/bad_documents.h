#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace quarn::cli {

// A document a reader must refuse, and what its message must say.
struct BadDocument {
    std::string text;
    const char* message;
};

// The text of `document` after `change`.
inline std::string edited(nlohmann::json document,
                          const std::function<void(nlohmann::json&)>& change) {
    change(document);
    return document.dump();
}

}  // namespace quarn::cli
