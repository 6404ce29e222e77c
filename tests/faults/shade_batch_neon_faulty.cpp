// The NEON kernels on lanes with operand faults: this file takes the place of the product's
// tracer/shade_batch_neon.cpp in the test variant of the library.
#define kNeonShadeKernels kNeonProductShadeKernels
#include "tracer/shade_batch_neon.cpp"
#undef kNeonShadeKernels
#include "tests/faults/operand_fault_lanes.h"

QUARN_OPERAND_FAULT_KERNELS(kNeonShadeKernels, NeonLanes)
