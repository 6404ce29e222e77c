// The AVX-512 kernels built on the portable operations of avx512_portable.h: the tests run
// them beside the native forms, so the 16-lane logic is checked on every processor.
#include "tests/tracer/avx512_portable.h"
#include "tracer/shade_batch_avx512.cpp"
