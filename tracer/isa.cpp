#include "tracer/isa.h"

#include <cpuid.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace Native {

namespace {

std::atomic<Isa>& active() {
    static std::atomic<Isa> isa{isaForRequest(std::getenv("QUARN_ISA"))};
    return isa;
}

// What the processor offers and what the operating system has enabled, read once.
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

bool isaSupported(Isa isa) {
    switch (isa) {
        case Isa::scalar:
        case Isa::sse2:
            return true;
        case Isa::avx2:
            return features().avx2;
        case Isa::avx512:
            return features().avx512;
    }
    return false;
}

Isa bestIsa() {
    if (isaSupported(Isa::avx512)) {
        return Isa::avx512;
    }
    return isaSupported(Isa::avx2) ? Isa::avx2 : Isa::sse2;
}

Isa isaForRequest(const char* requested) {
    Isa named = Isa::scalar;
    if (requested != nullptr && parseIsa(requested, named) && isaSupported(named)) {
        return named;
    }
    return bestIsa();
}

Isa activeIsa() { return active().load(std::memory_order_relaxed); }

bool setActiveIsa(Isa isa) {
    if (!isaSupported(isa)) {
        return false;
    }
    active().store(isa, std::memory_order_relaxed);
    return true;
}

const char* isaName(Isa isa) {
    switch (isa) {
        case Isa::scalar:
            return "scalar";
        case Isa::sse2:
            return "sse2";
        case Isa::avx2:
            return "avx2";
        case Isa::avx512:
            return "avx512";
    }
    return "unknown";
}

bool parseIsa(std::string_view name, Isa& isa) {
    for (const Isa candidate : kEveryIsa) {
        if (name == isaName(candidate)) {
            isa = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace Native
