// The inverse DCT kernels this processor runs, chosen once: AVX2 where the processor reports
// it, SSE2 on any other x86-64, the scalar reference elsewhere.

#include "decode/idct.h"
#include "platform/cpu_features.h"

namespace korvane::jpeg {

namespace {

void idctScalarPair(const std::int16_t* coefA, const std::uint16_t* quantA, std::uint8_t* outA,
                    const std::int16_t* coefB, const std::uint16_t* quantB, std::uint8_t* outB,
                    std::ptrdiff_t stride) {
    idctScalar(coefA, quantA, outA, stride);
    idctScalar(coefB, quantB, outB, stride);
}

constexpr IdctKernels kScalarKernels{"scalar", idctScalar, idctScalarPair};
#if defined(__x86_64__)
constexpr IdctKernels kSse2Kernels{"sse2", idctSse2, idctSse2Pair};
constexpr IdctKernels kAvx2Kernels{"avx2", idctAvx2, idctAvx2Pair};
#endif

}  // namespace

int idctKernelSetCount() {
    return static_cast<int>(platform::bestVectorForm()) + 1;
}

const IdctKernels& idctKernelSet(int index) {
#if defined(__x86_64__)
    if (index == 1) {
        return kSse2Kernels;
    }
    if (index == 2 && platform::bestVectorForm() == platform::VectorForm::Avx2) {
        return kAvx2Kernels;
    }
#endif
    (void)index;
    return kScalarKernels;
}

const IdctKernels& idctKernels() {
    static const IdctKernels& chosen = idctKernelSet(idctKernelSetCount() - 1);
    return chosen;
}

}  // namespace korvane::jpeg
