// The AVX-512 kernels on lanes with operand faults: this file takes the place of the product's
// tracer/shade_batch_avx512.cpp in the test variant of the library.
#define kAvx512ShadeKernels kAvx512ProductShadeKernels
#include "tracer/shade_batch_avx512.cpp"
#undef kAvx512ShadeKernels
#include "tests/faults/operand_fault_lanes.h"

QUARN_OPERAND_FAULT_KERNELS(kAvx512ShadeKernels, Avx512Lanes)
