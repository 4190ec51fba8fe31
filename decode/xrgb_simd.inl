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

#if defined(__AVX2__)
// Sixteen YUY2 pixels at once where AVX2 is compiled in: pixels 0..7 in the low 128-bit lane,
// 8..15 in the high one, each lane computed exactly as yuy2ToXrgb8 computes its eight. `first`
// receives pixels 0..3 and 8..11, `second` 4..7 and 12..15.
[[gnu::always_inline]] inline void yuy2ToXrgb16(__m256i s, __m256i& first, __m256i& second) {
    const __m256i y = _mm256_and_si256(s, _mm256_set1_epi16(0x00FF));
    const __m256i c = _mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_set1_epi16(128));
    const __m256i br =
        _mm256_mulhi_epi16(_mm256_slli_epi16(c, kChromaPreShift), _mm256_set1_epi32(kBlueRed));
    const __m256i g =
        _mm256_srai_epi32(_mm256_madd_epi16(c, _mm256_set1_epi32(kGreen)), kGreenShift);
    const __m256i db = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(br, _MM_SHUFFLE(2, 2, 0, 0)),
                                              _MM_SHUFFLE(2, 2, 0, 0));
    const __m256i dr = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(br, _MM_SHUFFLE(3, 3, 1, 1)),
                                              _MM_SHUFFLE(3, 3, 1, 1));
    const __m256i dg = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(g, _MM_SHUFFLE(2, 2, 0, 0)),
                                              _MM_SHUFFLE(2, 2, 0, 0));
    const __m256i bg = _mm256_packus_epi16(_mm256_add_epi16(y, db), _mm256_add_epi16(y, dg));
    const __m256i ra = _mm256_packus_epi16(_mm256_add_epi16(y, dr), _mm256_set1_epi16(0xFF));
    const __m256i bgPairs = _mm256_unpacklo_epi8(bg, _mm256_unpackhi_epi64(bg, bg));
    const __m256i raPairs = _mm256_unpacklo_epi8(ra, _mm256_unpackhi_epi64(ra, ra));
    first = _mm256_unpacklo_epi16(bgPairs, raPairs);
    second = _mm256_unpackhi_epi16(bgPairs, raPairs);
}
#endif

// One row of `w` YUY2 pixels (w even) to 32-bit pixels, eight (with AVX2 sixteen) at a time; the
// remaining pixels are left to the caller's scalar kernel. Returns the pixels done.
inline int xrgb32RowVector(std::uint8_t* dst, const std::uint8_t* src, int w) {
    int x = 0;
#if defined(__AVX2__)
    for (; x + 16 <= w; x += 16, src += 32, dst += 64) {
        __m256i first, second;
        yuy2ToXrgb16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), first, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
#endif
    for (; x + 8 <= w; x += 8, src += 16, dst += 32) {
        __m128i first, second;
        yuy2ToXrgb8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), first, second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), second);
    }
    return x;
}
