// YUY2 row kernels with SSE2 (part of every x86-64 processor): 8 pixels per step.

#include <emmintrin.h>

#include <cstdint>

#include "decode/pixel_convert_kernels.h"

namespace korvane::convert {

namespace {

#include "decode/pixel_convert_simd.inl"
#include "decode/xrgb_simd.inl"

// Blue, green and red of 8 pixels as 16-bit values before clamping.
struct Colours {
    __m128i b, g, r;
};

// Splits 8 YUY2 pixels into luma and signed chroma, then adds each pair's scaled chroma to both
// its pixels. The sums can fall outside 0..255, so the caller must saturate or clamp them.
inline Colours colours(__m128i s) {
    const __m128i y = _mm_and_si128(s, _mm_set1_epi16(0x00FF));
    const __m128i c = _mm_sub_epi16(_mm_srli_epi16(s, 8), _mm_set1_epi16(128));  // u, v, u, v...
    // In each 32-bit constant the low half multiplies u (blue) and the high half v (red). mulhi
    // keeps the product divided by 65536, rounded down; the pre-shift of c offsets part of that
    // division.
    const __m128i br =
        _mm_mulhi_epi16(_mm_slli_epi16(c, kChromaPreShift), _mm_set1_epi32(kBlueRed));
    // madd sums the u and v products in 32 bits, so green is rounded once, after the addition.
    const __m128i g = _mm_srai_epi32(_mm_madd_epi16(c, _mm_set1_epi32(kGreen)), kGreenShift);
    // Lanes 0,0,2,2 of each half: the u result of a pair is copied to both its pixels.
    const __m128i db = _mm_shufflehi_epi16(_mm_shufflelo_epi16(br, _MM_SHUFFLE(2, 2, 0, 0)),
                                           _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i dr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(br, _MM_SHUFFLE(3, 3, 1, 1)),
                                           _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i dg = _mm_shufflehi_epi16(_mm_shufflelo_epi16(g, _MM_SHUFFLE(2, 2, 0, 0)),
                                           _MM_SHUFFLE(2, 2, 0, 0));
    return {_mm_add_epi16(y, db), _mm_add_epi16(y, dg), _mm_add_epi16(y, dr)};
}

// Four 4-byte pixels (B G R 0) to 12 bytes B G R ... in the low 12 bytes, the rest zero.
inline __m128i squeeze(__m128i px) {
    const __m128i lo = _mm_and_si128(px, _mm_set1_epi64x(0xFFFFFF));
    // Moving the second pixel down one byte closes the gap: B0 G0 R0 0 B1 G1 R1 0 becomes B0 G0 R0
    // B1 G1 R1.
    const __m128i hi = _mm_and_si128(_mm_srli_epi64(px, 8), _mm_set1_epi64x(0xFFFFFF000000));
    const __m128i pairs = _mm_or_si128(lo, hi);  // 6 bytes in each 64-bit half
    const __m128i low6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    // Selects bytes 6 to 11, where the upper half's bytes 8 to 13 land after the 2-byte shift.
    const __m128i next6 = _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000u), 0);
    return _mm_or_si128(_mm_and_si128(pairs, low6), _mm_and_si128(_mm_srli_si128(pairs, 2), next6));
}

}  // namespace

void bgr24RowSse2(std::uint8_t* dst, const std::uint8_t* src, int w) {
    int x = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= w; x += 8, src += 16, dst += 24) {
        const Colours c = colours(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        // packus saturates to 0..255, which is the clamping step here.
        const __m128i bg = _mm_packus_epi16(c.b, c.g);  // B0..7, G0..7
        const __m128i rr = _mm_packus_epi16(c.r, c.r);
        const __m128i bgPairs = _mm_unpacklo_epi8(bg, _mm_unpackhi_epi64(bg, bg));
        const __m128i r0 = _mm_unpacklo_epi8(rr, zero);
        const __m128i first = squeeze(_mm_unpacklo_epi16(bgPairs, r0));
        const __m128i second = squeeze(_mm_unpackhi_epi16(bgPairs, r0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_or_si128(first, _mm_slli_si128(second, 12)));
        // The first store held 12 + 4 bytes; this half store adds the other 8, so a step writes
        // exactly its 24 bytes.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm_srli_si128(second, 4));
    }
    // src and dst have already advanced, so the scalar kernel takes only the 0 to 7 pixels left.
    bgr24RowScalar(dst, src, w - x);
}

void rgb565RowSse2(std::uint8_t* dst, const std::uint8_t* src, int w) {
    int x = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i max = _mm_set1_epi16(255);
    for (; x + 8 <= w; x += 8, src += 16, dst += 16) {
        const Colours c = colours(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        // Clamping must precede the masks below: an unclamped 300 (0x12C) masked with 0xF8 would
        // give 0x28 instead of full intensity.
        const __m128i b = _mm_min_epi16(_mm_max_epi16(c.b, zero), max);
        const __m128i g = _mm_min_epi16(_mm_max_epi16(c.g, zero), max);
        const __m128i r = _mm_min_epi16(_mm_max_epi16(c.r, zero), max);
        // Red goes to bits 11-15, green to 5-10, blue to 0-4: r 255, g 128, b 8 give 0xF800 |
        // 0x0400 | 0x0001 = 0xFC01.
        const __m128i word =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, _mm_set1_epi16(0xF8)), 8),
                                      _mm_slli_epi16(_mm_and_si128(g, _mm_set1_epi16(0xFC)), 3)),
                         _mm_srli_epi16(b, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), word);
    }
    rgb565RowScalar(dst, src, w - x);
}

void gray8RowSse2(std::uint8_t* dst, const std::uint8_t* src, int w) {
    int x = 0;
    const __m128i lumaMask = _mm_set1_epi16(0x00FF);
    for (; x + 16 <= w; x += 16, src += 32, dst += 16) {
        // With the chroma bytes masked off, every lane is at most 255, so the pack below keeps
        // luma unchanged.
        const __m128i a =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), lumaMask);
        const __m128i b =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), lumaMask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
    }
    gray8RowScalar(dst, src, w - x);
}

void xrgb32RowSse2(std::uint8_t* dst, const std::uint8_t* src, int w) {
    const int x = xrgb32RowVector(dst, src, w);
    // The pointers still stand at the row start, so the tail skips x pixels: 4 bytes each in dst,
    // 2 in src.
    xrgb32RowScalar(dst + 4 * x, src + 2 * x, w - x);
}

}  // namespace korvane::convert
