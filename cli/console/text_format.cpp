/*
 * Formats in two passes, one to measure and one to write, each with its own va_list because the
 * first pass uses its list up.
 */
#include "cli/console/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace quarn::cli {

std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        // The extra byte takes vsnprintf's terminating null and is trimmed afterwards.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), pattern, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

}  // namespace quarn::cli
