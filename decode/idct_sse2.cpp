// The inverse DCT with SSE2 (part of every x86-64 processor): one block per 128-bit vector.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "decode/idct.h"
#include "decode/idct_constants.h"

namespace korvane::jpeg {

namespace {

#include "decode/simd128.inl"

#include "decode/idct_simd.inl"

}  // namespace

void idctSse2(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
              std::ptrdiff_t stride) {
    idctSingle(coef, quant, out, stride);
}

void idctSse2Pair(const std::int16_t* coefA, const std::uint16_t* quantA, std::uint8_t* outA,
                  const std::int16_t* coefB, const std::uint16_t* quantB, std::uint8_t* outB,
                  std::ptrdiff_t stride) {
    idctSse2(coefA, quantA, outA, stride);
    idctSse2(coefB, quantB, outB, stride);
}

}  // namespace korvane::jpeg
