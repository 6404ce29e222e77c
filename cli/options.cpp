#include "cli/options.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

namespace quarn::cli {

// Takes off at most one unit letter and leaves the rest to parseSeconds: "5m" gives 5 x 60 = 300,
// "1.5h" gives 5400, and "90" without a unit is 90 seconds. Zero passes only with allowZero.
std::optional<double> parseDuration(const std::string& text, bool allowZero) {
    // Must come first: back() on an empty string is undefined behaviour.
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
    // Only the last letter has been removed, so "5ms" arrives as "5m" and "1h30m" as "1h30". Both
    // still hold a letter and are refused, as is a lone "s", which arrives empty.
    const std::optional<double> value = parseSeconds(number);
    // A duration so long that it overflows in seconds is no duration either.
    if (!value || !(*value > 0.0 || (allowZero && *value == 0.0)) ||
        !std::isfinite(*value * unit)) {
        return std::nullopt;
    }
    return *value * unit;
}

namespace {

// Decimal digits only, up to `largest`; nothing for anything else.
std::optional<std::uint64_t> parseDecimal(const std::string& text, std::uint64_t largest) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char digit : text) {
        const auto d = static_cast<std::uint64_t>(digit - '0');
        if (value > (largest - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> parseRunCount(const std::string& text) {
    const std::optional<std::uint64_t> value = parseDecimal(text, 0xFFFFFFFFull);
    if (!value || *value == 0) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint64_t> parseVariantSeed(const std::string& text) {
    return parseDecimal(text, ~std::uint64_t{0});
}

// Reads a plain decimal number of 0 or more. "1.5", ".5" and "5." are taken; "." has no digit and
// is refused. The outlier options use it too, for numbers that are not seconds.
std::optional<double> parseSeconds(const std::string& text) {
    // Digits and a decimal point only: no sign, no blank, no exponent, no "inf" or "nan",
    // which the number conversion below would take.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find_first_of("0123456789") == std::string::npos) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        // Throws when the number is out of range for a double; the empty handler below lets that
        // fall through to the empty result.
        const double value = std::stod(text, &used);
        // The character check lets several points through. For "1.2.3" the conversion stops after
        // "1.2" with used at 3 of 5 characters, so comparing with the full length refuses it.
        if (used == text.size() && std::isfinite(value) && value >= 0.0) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace quarn::cli
