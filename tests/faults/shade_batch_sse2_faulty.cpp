// The SSE2 kernels on lanes with operand faults: this file takes the place of the product's
// tracer/shade_batch_sse2.cpp in the test variant of the library.
#define kSse2ShadeKernels kSse2ProductShadeKernels
#include "tracer/shade_batch_sse2.cpp"
#undef kSse2ShadeKernels
#include "tests/faults/operand_fault_lanes.h"

QUARN_OPERAND_FAULT_KERNELS(kSse2ShadeKernels, Sse2Lanes)
