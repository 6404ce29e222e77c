#include <intrin.h>

#include <cstring>

#include "platform/backend.h"

namespace Native::platform {

void fillCpuIdCalls(Backend& table) {
    table.cpuVendor = [] {
        int registers[4] = {0, 0, 0, 0};  // EAX, EBX, ECX, EDX
        __cpuid(registers, 0);
        // The vendor string is EBX, EDX, ECX, each register's bytes lowest first, which is the
        // memory order of an int on x86.
        std::array<char, 12> vendor{};
        std::memcpy(vendor.data(), &registers[1], 4);
        std::memcpy(vendor.data() + 4, &registers[3], 4);
        std::memcpy(vendor.data() + 8, &registers[2], 4);
        return vendor;
    };
}

}  // namespace Native::platform
