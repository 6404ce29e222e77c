#pragma once

#include <string>

namespace quarn::cli {

// Checked as C99 formats (%zu) on every target: to GCC plain printf means the old Microsoft
// formats when it compiles for Windows, though its C++ runtime uses a C99 printf, so GCC is
// asked for gnu_printf; Clang knows only printf, which it checks as C99.
#if defined(__clang__)
#define QUARN_C99_PRINTF_FORMAT printf
#else
#define QUARN_C99_PRINTF_FORMAT gnu_printf
#endif

// printf into a string of whatever length the text needs.
std::string format(const char* pattern, ...) __attribute__((format(QUARN_C99_PRINTF_FORMAT, 1, 2)));

}  // namespace quarn::cli
