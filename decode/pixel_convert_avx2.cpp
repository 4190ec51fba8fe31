// YUY2 row kernels with AVX2: 16 pixels per step. This file alone is compiled with -mavx2 and is
// only called when the processor reports AVX2; it includes nothing with inline functions of its
// own besides the intrinsics and the shared constants' .inl, which it includes inside its
// anonymous namespace.

#include <immintrin.h>

#include <cstdint>

#include "decode/pixel_convert_kernels.h"

namespace korvane::convert {

namespace {

#include "decode/pixel_convert_simd.inl"
#include "decode/xrgb_simd.inl"

// Blue, green and red of 16 pixels as 16-bit values before clamping.
struct Colours {
    __m256i b, g, r;
};

inline Colours colours(__m256i s) {
    const __m256i y = _mm256_and_si256(s, _mm256_set1_epi16(0x00FF));
    const __m256i c = _mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_set1_epi16(128));
    const __m256i br =
        _mm256_mulhi_epi16(_mm256_slli_epi16(c, kChromaPreShift), _mm256_set1_epi32(kBlueRed));
    const __m256i g =
        _mm256_srai_epi32(_mm256_madd_epi16(c, _mm256_set1_epi32(kGreen)), kGreenShift);
    // Each pair's term to both of its pixels.
    const __m256i first = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1,
                                           0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    const __m256i second = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15,
                                            2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
    return {_mm256_add_epi16(y, _mm256_shuffle_epi8(br, first)),
            _mm256_add_epi16(y, _mm256_shuffle_epi8(g, first)),
            _mm256_add_epi16(y, _mm256_shuffle_epi8(br, second))};
}

}  // namespace

void bgr24RowAvx2(std::uint8_t* dst, const std::uint8_t* src, int w) {
    // Per 128-bit lane: bg = B0..7 G0..7, rr = R0..7 R0..7 -> 24 bytes B G R B G R ...
    const __m256i bgHead = _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5,
                                            0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
    const __m256i rHead =
        _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, -1, 0, -1,
                         -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m256i bgTail =
        _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, 13, -1, 6,
                         14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i rTail =
        _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5, -1, -1,
                         6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= w; x += 16, src += 32, dst += 48) {
        const Colours c = colours(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
        const __m256i bg = _mm256_packus_epi16(c.b, c.g);
        const __m256i rr = _mm256_packus_epi16(c.r, c.r);
        const __m256i head =
            _mm256_or_si256(_mm256_shuffle_epi8(bg, bgHead), _mm256_shuffle_epi8(rr, rHead));
        const __m256i tail =
            _mm256_or_si256(_mm256_shuffle_epi8(bg, bgTail), _mm256_shuffle_epi8(rr, rTail));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(head));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_castsi256_si128(tail));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 24), _mm256_extracti128_si256(head, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 40), _mm256_extracti128_si256(tail, 1));
    }
    bgr24RowScalar(dst, src, w - x);
}

void rgb565RowAvx2(std::uint8_t* dst, const std::uint8_t* src, int w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i max = _mm256_set1_epi16(255);
    int x = 0;
    for (; x + 16 <= w; x += 16, src += 32, dst += 32) {
        const Colours c = colours(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
        const __m256i b = _mm256_min_epi16(_mm256_max_epi16(c.b, zero), max);
        const __m256i g = _mm256_min_epi16(_mm256_max_epi16(c.g, zero), max);
        const __m256i r = _mm256_min_epi16(_mm256_max_epi16(c.r, zero), max);
        const __m256i word = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, _mm256_set1_epi16(0xF8)), 8),
                            _mm256_slli_epi16(_mm256_and_si256(g, _mm256_set1_epi16(0xFC)), 3)),
            _mm256_srli_epi16(b, 3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), word);
    }
    rgb565RowScalar(dst, src, w - x);
}

void gray8RowAvx2(std::uint8_t* dst, const std::uint8_t* src, int w) {
    const __m256i lumaMask = _mm256_set1_epi16(0x00FF);
    int x = 0;
    for (; x + 32 <= w; x += 32, src += 64, dst += 32) {
        const __m256i a =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), lumaMask);
        const __m256i b = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)), lumaMask);
        // packus works per 128-bit lane; restore pixel order across the lanes.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), packed);
    }
    gray8RowScalar(dst, src, w - x);
}

// The 128-bit kernel in VEX encoding: the conversion is bound by its stores, which are the same.
void xrgb32RowAvx2(std::uint8_t* dst, const std::uint8_t* src, int w) {
    const int x = xrgb32RowVector(dst, src, w);
    xrgb32RowScalar(dst + 4 * x, src + 2 * x, w - x);
}

}  // namespace korvane::convert
