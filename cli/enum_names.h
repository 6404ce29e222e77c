#pragma once

#include <utility>

namespace quarn::cli {

// The name `rows` (pairs of a value and its name) give `value`; `otherwise` for a value none
// of them has.
template <class Enum, std::size_t N>
constexpr const char* nameIn(const std::pair<Enum, const char*> (&rows)[N], Enum value,
                             const char* otherwise) {
    for (const auto& [row, name] : rows) {
        if (row == value) return name;
    }
    return otherwise;
}

}  // namespace quarn::cli
