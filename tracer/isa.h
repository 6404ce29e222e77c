#pragma once

#include <cstdint>
#include <string_view>

namespace Native {

// The instruction sets the tracer has a form for. scalar is the straightforward reference
// form; the others run the light loop of several shaded hits at once and give the same bits.
enum class Isa : std::int32_t {
    scalar = 0,
    sse2 = 1,  // every x86-64 processor
    avx2 = 2,
    avx512 = 3,  // 16 lanes in 512-bit registers (AVX-512 F and DQ)
};

// Every form, the reference first and then from the narrowest vectors to the widest.
inline constexpr Isa kEveryIsa[] = {Isa::scalar, Isa::sse2, Isa::avx2, Isa::avx512};

// True when this processor has the form's instructions and its operating system saves the
// registers they use.
bool isaSupported(Isa isa);

// The fastest supported form.
Isa bestIsa();

// The form renderBand uses. Chosen once, on first use: isaForRequest of the environment
// variable QUARN_ISA.
Isa activeIsa();

// The form named by `requested` (scalar, sse2, avx2 or avx512) when this processor supports it,
// else bestIsa(); null names none.
Isa isaForRequest(const char* requested);

// Makes renderBand use `isa` from now on (tests and benches). Returns false and changes
// nothing when the processor lacks it. Call only while no thread renders.
bool setActiveIsa(Isa isa);

// "scalar", "sse2", "avx2" or "avx512".
const char* isaName(Isa isa);

// The form a name (as isaName gives it) stands for; false when it names none.
bool parseIsa(std::string_view name, Isa& isa);

}  // namespace Native
