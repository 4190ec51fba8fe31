// The portable reference form: compiled without the vectoriser (see CMakeLists.txt).
#define KORVANE_KERNEL_NS reference
#include "capture/still_kernels.inl"
