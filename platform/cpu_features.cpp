// The processor's features, read once with the compiler's CPU detection.
#include "platform/cpu_features.h"

namespace korvane::platform {

namespace {

struct Features {
    bool ssse3 = false;
    bool avx2 = false;
    bool bmi1 = false;
    bool bmi2 = false;
};

// Asked once, at the first question; nothing off x86-64.
const Features& features() {
    static const Features found = [] {
        Features f;
#if defined(__x86_64__)
        __builtin_cpu_init();
        f.ssse3 = __builtin_cpu_supports("ssse3") != 0;
        f.avx2 = __builtin_cpu_supports("avx2") != 0;
        f.bmi1 = __builtin_cpu_supports("bmi") != 0;
        f.bmi2 = __builtin_cpu_supports("bmi2") != 0;
#endif
        return f;
    }();
    return found;
}

}  // namespace

bool cpuHasAvx2() {
    return features().avx2;
}

bool cpuHasSsse3() {
    return features().ssse3;
}

bool cpuHasAvx2Bmi2() {
    const Features& f = features();
    return f.avx2 && f.bmi1 && f.bmi2;
}

VectorForm bestVectorForm() {
#if defined(__x86_64__)
    return cpuHasAvx2() ? VectorForm::Avx2 : VectorForm::Sse2;
#else
    return VectorForm::Portable;
#endif
}

}  // namespace korvane::platform
