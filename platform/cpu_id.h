#pragma once

#include <array>

// The calls here are declared once: each goes through its entry of the active table of
// platform/backend.h, which the backend of the system being built for fills.
namespace Native::platform {

// The processor's 12-byte vendor string, not NUL-terminated. On x86-64 that of the
// identification instruction, leaf 0: the bytes of EBX, EDX and ECX in that order, each lowest
// byte first. On aarch64 "ARM64 MIDR" and the two hex digits of the main ID register's
// implementer code, such as "ARM64 MIDR41". 12 NUL bytes when the processor does not tell.
std::array<char, 12> cpuVendor();

}  // namespace Native::platform
