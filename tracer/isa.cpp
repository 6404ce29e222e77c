/*
 * Chooses the instruction-set form at run time and keeps it in one process-wide atomic, which
 * activeIsa reads and setActiveIsa replaces.
 */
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
    const IsaForm* form = isaForm(isa);
    return form != nullptr && (form->supported == nullptr || form->supported());
}

Isa bestIsa() {
    Isa best = Isa::scalar;
    for (const IsaForm& form : kIsaForms) {
        // Overwrites without stopping, so the last supported row wins: with AVX2 but no AVX-512,
        // best goes from scalar through sse2 to avx2 and stays there.
        if (isaSupported(form.isa)) best = form.isa;
    }
    return best;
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

}  // namespace Native
