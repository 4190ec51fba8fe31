// The fast form for processors with AVX2; compiled for AVX2, called only where it runs.
#define KORVANE_KERNEL_NS avx2
#include "capture/still_kernels.inl"
