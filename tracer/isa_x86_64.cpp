// What an x86-64 processor and its operating system offer the wider forms, read once.
#include <cpuid.h>

#include <cstdint>

#include "tracer/isa.h"

namespace Native {

namespace {

struct Features {
    bool avx2 = false;
    bool avx512 = false;
};

// The register state the operating system saves on a context switch (XCR0). Only valid when
// CPUID says the system has enabled XGETBV (OSXSAVE).
std::uint64_t savedRegisterState() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

Features readFeatures() {
    Features features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return features;
    }
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (!osxsave || !avx) {
        return features;
    }
    const std::uint64_t state = savedRegisterState();
    // SSE and the upper halves of the 256-bit registers; for AVX-512 also the mask
    // registers and the upper halves and upper sixteen of the 512-bit registers.
    const bool ymmSaved = (state & 0x6u) == 0x6u;
    const bool zmmSaved = (state & 0xE6u) == 0xE6u;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return features;
    }
    const bool avx2 = (ebx & (1u << 5)) != 0;
    const bool avx512f = (ebx & (1u << 16)) != 0;
    const bool avx512dq = (ebx & (1u << 17)) != 0;
    features.avx2 = avx2 && ymmSaved;
    features.avx512 = features.avx2 && avx512f && avx512dq && zmmSaved;
    return features;
}

const Features& features() {
    static const Features cached = readFeatures();
    return cached;
}

}  // namespace

bool processorHasAvx2() { return features().avx2; }
bool processorHasAvx512() { return features().avx512; }

}  // namespace Native
