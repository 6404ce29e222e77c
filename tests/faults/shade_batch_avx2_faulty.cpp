// The AVX2 kernels on lanes with operand faults: this file takes the place of the product's
// tracer/shade_batch_avx2.cpp in the test variant of the library.
#define kAvx2ShadeKernels kAvx2ProductShadeKernels
#include "tracer/shade_batch_avx2.cpp"
#undef kAvx2ShadeKernels
#include "tests/faults/operand_fault_lanes.h"

QUARN_OPERAND_FAULT_KERNELS(kAvx2ShadeKernels, Avx2Lanes)
