#pragma once

// The accurate integer inverse DCT of the Independent JPEG Group's library (Loeffler, Ligtenberg
// and Moschytz), as the camera-stream decoder defines it:
//
//  - columns: each coefficient times its quantisation value (32-bit product). A column whose
//    seven AC coefficients are 0 becomes dc × q × 4 throughout. Otherwise the butterfly runs,
//    each operand of a multiplication by a constant first reduced to a signed 16-bit value;
//    results (x + 1024) >> 11.
//  - rows: a row whose seven AC terms are 0 becomes the range-limited (w0 + 16) >> 5.
//    Otherwise the butterfly; results range-limited (x + 2^17) >> 18.
//
// All sums and products are 32-bit and wrap around; the range limit takes x & 1023. Every
// implementation below gives the same bytes as the scalar one for every input.

#include <cstddef>
#include <cstdint>

namespace korvane::jpeg {

// Transforms one block: coefficients and quantisation values in natural order; writes 8 rows of
// 8 samples, `stride` bytes apart. `out` may overlap `coef`: the coefficients are all read before
// the first sample is written.
using IdctFn = void (*)(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
                        std::ptrdiff_t stride);

// Transforms two blocks at once (the same as two calls of the single form).
using IdctPairFn = void (*)(const std::int16_t* coefA, const std::uint16_t* quantA,
                            std::uint8_t* outA, const std::int16_t* coefB,
                            const std::uint16_t* quantB, std::uint8_t* outB, std::ptrdiff_t stride);

// The portable reference.
void idctScalar(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
                std::ptrdiff_t stride);

// The sample value of every position of a block whose AC coefficients are all 0.
std::uint8_t idctDcOnlyValue(std::int16_t dc, std::uint16_t quant);

struct IdctKernels {
    const char* name;
    IdctFn single;
    IdctPairFn pair;
};

// The kernels for this processor (AVX2, else SSE2 on x86-64, else scalar).
const IdctKernels& idctKernels();

// Every kernel set this build and this processor can run, the scalar one first (for tests and
// benchmarks).
int idctKernelSetCount();
const IdctKernels& idctKernelSet(int index);

#if defined(__x86_64__)
void idctSse2(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
              std::ptrdiff_t stride);
void idctSse2Pair(const std::int16_t* coefA, const std::uint16_t* quantA, std::uint8_t* outA,
                  const std::int16_t* coefB, const std::uint16_t* quantB, std::uint8_t* outB,
                  std::ptrdiff_t stride);
void idctAvx2(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
              std::ptrdiff_t stride);
void idctAvx2Pair(const std::int16_t* coefA, const std::uint16_t* quantA, std::uint8_t* outA,
                  const std::int16_t* coefB, const std::uint16_t* quantB, std::uint8_t* outB,
                  std::ptrdiff_t stride);
#endif

}  // namespace korvane::jpeg
