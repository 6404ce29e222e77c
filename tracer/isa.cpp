#include "tracer/isa.h"

#include <atomic>
#include <cstdlib>

namespace Native {

namespace {

std::atomic<Isa>& active() {
    static std::atomic<Isa> isa{isaForRequest(std::getenv("QUARN_ISA"))};
    return isa;
}

}  // namespace

bool isaSupported(Isa isa) {
    switch (isa) {
        case Isa::scalar:
        case Isa::sse2:
            return true;
        case Isa::avx2:
            // The compiler's processor check also asks the operating system whether it saves
            // the 256-bit registers.
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
    }
    return false;
}

Isa bestIsa() { return isaSupported(Isa::avx2) ? Isa::avx2 : Isa::sse2; }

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
    }
    return "unknown";
}

bool parseIsa(std::string_view name, Isa& isa) {
    for (const Isa candidate : {Isa::scalar, Isa::sse2, Isa::avx2}) {
        if (name == isaName(candidate)) {
            isa = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace Native
