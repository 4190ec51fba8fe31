// The processor's features, read once with the compiler's CPU detection.
#include "platform/cpu_features.h"

namespace korvane::platform {

bool cpuHasAvx2() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool cpuHasSsse3() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool cpuHasAvx2Bmi2() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return cpuHasAvx2() && __builtin_cpu_supports("bmi") != 0 &&
               __builtin_cpu_supports("bmi2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

VectorForm bestVectorForm() {
#if defined(__x86_64__)
    return cpuHasAvx2() ? VectorForm::Avx2 : VectorForm::Sse2;
#else
    return VectorForm::Portable;
#endif
}

}  // namespace korvane::platform
