#include "cli/options.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

namespace quarn::cli {

std::optional<double> parseDuration(const std::string& text, bool allowZero) {
    if (text.empty()) return std::nullopt;
    double unit = 1.0;
    std::string number = text;
    switch (text.back()) {
        case 's':
            unit = 1.0;
            number.pop_back();
            break;
        case 'm':
            unit = 60.0;
            number.pop_back();
            break;
        case 'h':
            unit = 3600.0;
            number.pop_back();
            break;
        default:
            break;
    }
    const std::optional<double> value = parseSeconds(number);
    // A duration so long that it overflows in seconds is no duration either.
    if (!value || !(*value > 0.0 || (allowZero && *value == 0.0)) ||
        !std::isfinite(*value * unit)) {
        return std::nullopt;
    }
    return *value * unit;
}

std::optional<std::uint32_t> parseRunCount(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char digit : text) {
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<double> parseSeconds(const std::string& text) {
    // Digits and a decimal point only: no sign, no blank, no exponent, no "inf" or "nan",
    // which the number conversion below would take.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find_first_of("0123456789") == std::string::npos) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value) && value >= 0.0) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace quarn::cli
