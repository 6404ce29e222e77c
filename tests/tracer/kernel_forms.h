#pragma once

// The batch kernels a test can run on this processor: every supported vector form, and, where
// the test is built with it, the AVX-512 kernels on portable operations (which run anywhere).
// Forms the processor lacks are named on standard output as skipped. QUARN_TEST_FORMS, a
// comma-separated list of names, keeps only those forms (an emulated processor is slow enough
// that only the form it is there for should run).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tracer/isa.h"
#include "tracer/shade_batch.h"

namespace Native {

#ifdef QUARN_TEST_AVX512_PORTABLE
extern const ShadeKernels kAvx512PortableShadeKernels;
#endif

namespace testing_forms {

struct KernelForm {
    const char* name;
    const ShadeKernels* kernels;
};

// False when QUARN_TEST_FORMS is set and does not name the form.
inline bool formWanted(const std::string& name) {
    const char* wanted = std::getenv("QUARN_TEST_FORMS");
    if (wanted == nullptr) return true;
    const std::string list = std::string(",") + wanted + ",";
    if (list.find("," + name + ",") != std::string::npos) return true;
    std::printf("left out the %s form: QUARN_TEST_FORMS=%s\n", name.c_str(), wanted);
    return false;
}

inline std::vector<KernelForm> kernelForms() {
    std::vector<KernelForm> forms;
    for (const Isa isa : kEveryIsa) {
        if (isa == Isa::scalar || !formWanted(isaName(isa))) continue;
        if (isaSupported(isa)) {
            forms.push_back({isaName(isa), shadeKernels(isa)});
        } else {
            std::printf("skipped the %s form: this processor lacks it\n", isaName(isa));
        }
    }
#ifdef QUARN_TEST_AVX512_PORTABLE
    if (formWanted("avx512-portable")) {
        forms.push_back({"avx512 on portable operations", &kAvx512PortableShadeKernels});
    }
#endif
    return forms;
}

}  // namespace testing_forms
}  // namespace Native
