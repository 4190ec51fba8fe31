// The fast form for x86-64 processors without AVX2 (SSE2 is part of the architecture).
#define KORVANE_KERNEL_NS sse2
#include "capture/still_kernels.inl"
