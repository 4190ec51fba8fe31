// YUY2 to 32-bit pixels with SSE2, shared by the conversions' and the decoder's vector builds.
// Included inside an anonymous namespace after <emmintrin.h> (or the AVX2 intrinsics) and after
// decode/pixel_convert_simd.inl, so each file that includes it gets its own copy.

// Eight YUY2 pixels (16 bytes) as 32-bit pixels: bytes blue, green, red, 0xFF, pixels 0..3 in
// `first` and 4..7 in `second`. Blue, green and red are Y plus the pair's chroma term, clamped to
// 0..255, exactly as the scalar conversion computes them.
[[gnu::always_inline]] inline void yuy2ToXrgb8(__m128i s, __m128i& first, __m128i& second) {
    const __m128i y = _mm_and_si128(s, _mm_set1_epi16(0x00FF));
    const __m128i c = _mm_sub_epi16(_mm_srli_epi16(s, 8), _mm_set1_epi16(128));  // u, v, u, v...
    const __m128i br =
        _mm_mulhi_epi16(_mm_slli_epi16(c, kChromaPreShift), _mm_set1_epi32(kBlueRed));
    const __m128i g = _mm_srai_epi32(_mm_madd_epi16(c, _mm_set1_epi32(kGreen)), kGreenShift);
    const __m128i db = _mm_shufflehi_epi16(_mm_shufflelo_epi16(br, _MM_SHUFFLE(2, 2, 0, 0)),
                                           _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i dr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(br, _MM_SHUFFLE(3, 3, 1, 1)),
                                           _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i dg = _mm_shufflehi_epi16(_mm_shufflelo_epi16(g, _MM_SHUFFLE(2, 2, 0, 0)),
                                           _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i bg = _mm_packus_epi16(_mm_add_epi16(y, db), _mm_add_epi16(y, dg));  // B0..7 G0..7
    const __m128i ra = _mm_packus_epi16(_mm_add_epi16(y, dr), _mm_set1_epi16(0xFF));  // R0..7 FF..
    const __m128i bgPairs = _mm_unpacklo_epi8(bg, _mm_unpackhi_epi64(bg, bg));        // B G B G..
    const __m128i raPairs = _mm_unpacklo_epi8(ra, _mm_unpackhi_epi64(ra, ra));        // R F R F..
    first = _mm_unpacklo_epi16(bgPairs, raPairs);
    second = _mm_unpackhi_epi16(bgPairs, raPairs);
}

// One row of `w` YUY2 pixels (w even) to 32-bit pixels, eight at a time; the remaining pixels are
// left to the caller's scalar kernel. Returns the pixels done.
inline int xrgb32RowVector(std::uint8_t* dst, const std::uint8_t* src, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8, src += 16, dst += 32) {
        __m128i first, second;
        yuy2ToXrgb8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), first, second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), second);
    }
    return x;
}
