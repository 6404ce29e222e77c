#pragma once

// The batch kernels a test can run on this processor: every supported vector form, and, where
// the test is built with it, the AVX-512 kernels on portable operations (which run anywhere).
// Forms the processor lacks are named on standard output as skipped.

#include <cstdio>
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

inline std::vector<KernelForm> kernelForms() {
    std::vector<KernelForm> forms;
    for (const Isa isa : kEveryIsa) {
        if (isa == Isa::scalar) continue;
        if (isaSupported(isa)) {
            forms.push_back({isaName(isa), shadeKernels(isa)});
        } else {
            std::printf("skipped the %s form: this processor lacks it\n", isaName(isa));
        }
    }
#ifdef QUARN_TEST_AVX512_PORTABLE
    forms.push_back({"avx512 on portable operations", &kAvx512PortableShadeKernels});
#endif
    return forms;
}

}  // namespace testing_forms
}  // namespace Native
