// The inverse DCT with SSE2 (part of every x86-64 processor): one block per 128-bit vector.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "decode/idct.h"

namespace korvane::jpeg {

namespace {

struct Ops {
    using V = __m128i;

    template <class T>
    static V load(const T* const blocks[], int row) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[0] + 8 * row));
    }
    static void storeTwoRows(std::uint8_t* const out[], std::ptrdiff_t stride, int row, V bytes) {
        if (stride == 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + row * 8), bytes);
            return;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[0] + row * stride), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[0] + (row + 1) * stride),
                         _mm_unpackhi_epi64(bytes, bytes));
    }
    static bool isZero(V x) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xFFFF;
    }
    static V set1_16(short v) { return _mm_set1_epi16(v); }
    static V set1_32(int v) { return _mm_set1_epi32(v); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V unpackhi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V mulhi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
    template <int N>
    static V srai16(V a) {
        return _mm_srai_epi16(a, N);
    }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    template <int N>
    static V slli32(V a) {
        return _mm_slli_epi32(a, N);
    }
    template <int N>
    static V srai32(V a) {
        return _mm_srai_epi32(a, N);
    }
    static V madd(V a, V b) { return _mm_madd_epi16(a, b); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V or_(V a, V b) { return _mm_or_si128(a, b); }
    static V xor_(V a, V b) { return _mm_xor_si128(a, b); }
    static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V unpacklo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V unpackhi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
    static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
};

#include "decode/idct_simd.inl"

}  // namespace

void idctSse2(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
              std::ptrdiff_t stride) {
    const std::int16_t* const coefs[] = {coef};
    const std::uint16_t* const quants[] = {quant};
    std::uint8_t* const outs[] = {out};
    if (!IdctSimd<Ops>::transform(coefs, quants, outs, stride)) {
        idctScalar(coef, quant, out, stride);
    }
}

void idctSse2Pair(const std::int16_t* coefA, const std::uint16_t* quantA, std::uint8_t* outA,
                  const std::int16_t* coefB, const std::uint16_t* quantB, std::uint8_t* outB,
                  std::ptrdiff_t stride) {
    idctSse2(coefA, quantA, outA, stride);
    idctSse2(coefB, quantB, outB, stride);
}

}  // namespace korvane::jpeg
