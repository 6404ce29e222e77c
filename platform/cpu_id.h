#pragma once

#include <array>

namespace Native::platform {

// The 12-byte vendor string of the processor identification instruction, leaf 0: the
// bytes of EBX, EDX and ECX in that order, each lowest byte first. Not NUL-terminated.
std::array<char, 12> cpuVendor();

}  // namespace Native::platform
