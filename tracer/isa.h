#pragma once

// The tracer's instruction-set forms of this build, in one table that everything naming a form
// reads: the dispatcher, QUARN_ISA, the C interface's list of forms, the benches and the tests.
// The registry of every form is the form list of CMakeLists.txt; adding one (its lane type's
// file, its entry there, its value, kernels and row here, and the lists of it in the documents
// that tests/tracer/form_lists_test.cpp checks) is set out in docs/developing.md.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Native {

// Every form on any processor, with the value it keeps for good. scalar is the
// straightforward reference form; the others run the light loop of several shaded hits at
// once and give the same bits.
enum class Isa : std::int32_t {
    scalar = 0,
    sse2 = 1,    // 4 lanes, every x86-64 processor
    avx2 = 2,    // 8 lanes
    avx512 = 3,  // 16 lanes in 512-bit registers (AVX-512 F and DQ)
    neon = 4,    // 4 lanes, every aarch64 processor
};

struct ShadeKernels;

// The build says which forms it has (QUARN_FORM_<NAME>, from CMakeLists.txt's form list less
// QUARN_DISABLED_FORMS); each has its kernels in tracer/shade_batch_<name>.cpp. A kernel
// declared here that the build left out is never named.
#if !defined(QUARN_FORMS_CHOSEN)
#error "tracer/isa.h: the build defines QUARN_FORMS_CHOSEN and QUARN_FORM_<NAME> for each form"
#endif
#if defined(__x86_64__) || defined(_M_X64)
extern const ShadeKernels kSse2ShadeKernels;
extern const ShadeKernels kAvx2ShadeKernels;
extern const ShadeKernels kAvx512ShadeKernels;
// Whether the processor has the instructions and its operating system saves the registers
// they use (read once; tracer/isa_x86_64.cpp).
bool processorHasAvx2();
bool processorHasAvx512();
#elif defined(__aarch64__)
extern const ShadeKernels kNeonShadeKernels;
#endif

struct IsaForm {
    Isa isa;
    const char* name;             // what QUARN_ISA and the results call it
    const ShadeKernels* kernels;  // null for the scalar form
    bool (*supported)();          // null: every processor the build is for has it
};

// The forms of this build: the reference first, then from the narrowest vectors to the
// widest, so that the last supported one is the fastest.
inline constexpr IsaForm kIsaForms[] = {
    {Isa::scalar, "scalar", nullptr, nullptr},
// The first form of a family is in every build for it; the others may be left out.
#if defined(__x86_64__) || defined(_M_X64)
    {Isa::sse2, "sse2", &kSse2ShadeKernels, nullptr},
#if defined(QUARN_FORM_AVX2)
    {Isa::avx2, "avx2", &kAvx2ShadeKernels, processorHasAvx2},
#endif
#if defined(QUARN_FORM_AVX512)
    {Isa::avx512, "avx512", &kAvx512ShadeKernels, processorHasAvx512},
#endif
#elif defined(__aarch64__)
    {Isa::neon, "neon", &kNeonShadeKernels, nullptr},
#endif
};

inline constexpr std::size_t kIsaFormCount = std::size(kIsaForms);

// Every form of this build, in the table's order.
inline constexpr std::array<Isa, kIsaFormCount> kEveryIsa = [] {
    std::array<Isa, kIsaFormCount> every{};
    for (std::size_t i = 0; i < kIsaFormCount; ++i) every[i] = kIsaForms[i].isa;
    return every;
}();

// The names alone, made at compile time. A program that does not link the library (the
// command's tests) reads these, never kIsaForms at run time: they hold no address of the
// library's code. The first vector form runs on every processor the build is for.
inline constexpr std::array<const char*, kIsaFormCount> kIsaFormNames = [] {
    std::array<const char*, kIsaFormCount> names{};
    for (std::size_t i = 0; i < kIsaFormCount; ++i) names[i] = kIsaForms[i].name;
    return names;
}();

// The same as a sentence's list: "scalar, sse2, avx2 and avx512".
namespace isa_detail {
constexpr std::size_t formListLength() {
    std::size_t length = 0;
    for (std::size_t i = 0; i < kIsaFormCount; ++i) {
        length += std::string_view(kIsaForms[i].name).size();
        if (i + 1 < kIsaFormCount) length += i + 2 == kIsaFormCount ? 5 : 2;  // " and " or ", "
    }
    return length;
}
}  // namespace isa_detail
inline constexpr std::array<char, isa_detail::formListLength() + 1> kIsaFormList = [] {
    std::array<char, isa_detail::formListLength() + 1> text{};
    std::size_t at = 0;
    const auto append = [&](std::string_view part) {
        for (const char c : part) text[at++] = c;
    };
    for (std::size_t i = 0; i < kIsaFormCount; ++i) {
        append(kIsaForms[i].name);
        if (i + 1 < kIsaFormCount) append(i + 2 == kIsaFormCount ? " and " : ", ");
    }
    return text;
}();

// The row of a form of this build; null when the build has none.
constexpr const IsaForm* isaForm(Isa isa) {
    for (const IsaForm& form : kIsaForms) {
        if (form.isa == isa) return &form;
    }
    return nullptr;
}

// The form's name; "unknown" for a form this build lacks.
constexpr const char* isaName(Isa isa) {
    const IsaForm* form = isaForm(isa);
    return form != nullptr ? form->name : "unknown";
}

// The form of this build that a name (as isaName gives it) stands for; false when it names
// none.
constexpr bool parseIsa(std::string_view name, Isa& isa) {
    for (const IsaForm& form : kIsaForms) {
        if (name == form.name) {
            isa = form.isa;
            return true;
        }
    }
    return false;
}

// True when this build has the form and this processor and its operating system can run it.
bool isaSupported(Isa isa);

// The fastest supported form.
Isa bestIsa();

// The form renderBand uses. Chosen once, on first use: isaForRequest of the environment
// variable QUARN_ISA.
Isa activeIsa();

// The form named by `requested` (one of kIsaForms) when this processor supports it, else
// bestIsa(); null names none.
Isa isaForRequest(const char* requested);

// Makes renderBand use `isa` from now on (tests and benches). Returns false and changes
// nothing when the processor lacks it. Call only while no thread renders.
bool setActiveIsa(Isa isa);

}  // namespace Native
