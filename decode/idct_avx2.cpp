// The inverse DCT with AVX2: two blocks at once, one per 128-bit lane, and single blocks in
// VEX-encoded 128-bit vectors (the wrapper shared with the SSE2 kernel). This file alone is
// compiled with -mavx2; it is only called when the processor reports AVX2. Its vector wrappers live
// in an anonymous namespace and it includes no header with inline functions besides the intrinsics
// and constants, so no AVX2 copy of a shared inline function can reach the rest of the program.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "decode/idct.h"
#include "decode/idct_constants.h"

namespace korvane::jpeg {

namespace {

#include "decode/simd128.inl"

// Two blocks, one per 128-bit lane: each lane is loaded and stored as the 128-bit kernel does.
struct Ops256 {
    using V = __m256i;

    template <class T>
    static V load(const T* const blocks[], int row) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(Simd128::load(blocks, row)),
                                       Simd128::load(blocks + 1, row), 1);
    }
    static void storeTwoRows(std::uint8_t* const out[], std::ptrdiff_t stride, int row, V bytes) {
        Simd128::storeTwoRows(out, stride, row, _mm256_castsi256_si128(bytes));
        Simd128::storeTwoRows(out + 1, stride, row, _mm256_extracti128_si256(bytes, 1));
    }
    static bool isZero(V x) { return _mm256_testz_si256(x, x) != 0; }
    static V set1_16(short v) { return _mm256_set1_epi16(v); }
    static V set1_32(int v) { return _mm256_set1_epi32(v); }
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V unpacklo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V unpackhi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    static V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V mulhi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    template <int N>
    static V srai16(V a) {
        return _mm256_srai_epi16(a, N);
    }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    template <int N>
    static V slli32(V a) {
        return _mm256_slli_epi32(a, N);
    }
    template <int N>
    static V srai32(V a) {
        return _mm256_srai_epi32(a, N);
    }
    static V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V or_(V a, V b) { return _mm256_or_si256(a, b); }
    static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
    static V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V unpacklo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V unpackhi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
};

#include "decode/idct_simd.inl"

}  // namespace

void idctAvx2(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
              std::ptrdiff_t stride) {
    idctSingle(coef, quant, out, stride);
}

void idctAvx2Pair(const std::int16_t* coefA, const std::uint16_t* quantA, std::uint8_t* outA,
                  const std::int16_t* coefB, const std::uint16_t* quantB, std::uint8_t* outB,
                  std::ptrdiff_t stride) {
    const std::int16_t* const coefs[] = {coefA, coefB};
    const std::uint16_t* const quants[] = {quantA, quantB};
    std::uint8_t* const outs[] = {outA, outB};
    if (!IdctSimd<Ops256>::transform(coefs, quants, outs, stride)) {
        idctAvx2(coefA, quantA, outA, stride);
        idctAvx2(coefB, quantB, outB, stride);
    }
}

}  // namespace korvane::jpeg
