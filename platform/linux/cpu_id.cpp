#include "platform/linux/linux_system.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Native::platform::linux_system {

std::array<char, 12> cpuVendor() {
    std::array<char, 12> vendor{};
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    const unsigned int registers[3] = {ebx, edx, ecx};
    for (int r = 0; r < 3; ++r) {
        for (int b = 0; b < 4; ++b) {
            vendor[static_cast<std::size_t>(r * 4 + b)] =
                static_cast<char>(registers[r] >> (8 * b) & 0xFFu);
        }
    }
#endif
    return vendor;
}

}  // namespace Native::platform::linux_system
