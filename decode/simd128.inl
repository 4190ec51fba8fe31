// The 128-bit vector operations the vectorised inverse DCT is written over (one block in a
// vector of eight 16-bit lanes), shared by the SSE2 and the AVX2 kernels. Included inside an
// anonymous namespace, after the intrinsics header, by idct_sse2.cpp and idct_avx2.cpp: each file
// gets its own copy compiled for its instruction set (VEX-encoded in the AVX2 file), and no copy
// can stand in for another at link time.

struct Simd128 {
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
#if defined(__SSE4_1__)
        return _mm_testz_si128(x, x) != 0;
#else
        return _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xFFFF;
#endif
    }
    static V set1_16(short v) {
        return _mm_set1_epi16(v);
    }
    static V set1_32(int v) {
        return _mm_set1_epi32(v);
    }
    static V add16(V a, V b) {
        return _mm_add_epi16(a, b);
    }
    static V sub16(V a, V b) {
        return _mm_sub_epi16(a, b);
    }
    static V unpacklo8(V a, V b) {
        return _mm_unpacklo_epi8(a, b);
    }
    static V unpackhi8(V a, V b) {
        return _mm_unpackhi_epi8(a, b);
    }
    static V mullo16(V a, V b) {
        return _mm_mullo_epi16(a, b);
    }
    static V mulhi16(V a, V b) {
        return _mm_mulhi_epi16(a, b);
    }
    template <int N>
    static V srai16(V a) {
        return _mm_srai_epi16(a, N);
    }
    static V add32(V a, V b) {
        return _mm_add_epi32(a, b);
    }
    static V sub32(V a, V b) {
        return _mm_sub_epi32(a, b);
    }
    template <int N>
    static V slli32(V a) {
        return _mm_slli_epi32(a, N);
    }
    template <int N>
    static V srai32(V a) {
        return _mm_srai_epi32(a, N);
    }
    static V madd(V a, V b) {
        return _mm_madd_epi16(a, b);
    }
    static V and_(V a, V b) {
        return _mm_and_si128(a, b);
    }
    static V or_(V a, V b) {
        return _mm_or_si128(a, b);
    }
    static V xor_(V a, V b) {
        return _mm_xor_si128(a, b);
    }
    static V unpacklo16(V a, V b) {
        return _mm_unpacklo_epi16(a, b);
    }
    static V unpackhi16(V a, V b) {
        return _mm_unpackhi_epi16(a, b);
    }
    static V unpacklo32(V a, V b) {
        return _mm_unpacklo_epi32(a, b);
    }
    static V unpackhi32(V a, V b) {
        return _mm_unpackhi_epi32(a, b);
    }
    static V unpacklo64(V a, V b) {
        return _mm_unpacklo_epi64(a, b);
    }
    static V unpackhi64(V a, V b) {
        return _mm_unpackhi_epi64(a, b);
    }
    static V packs32(V a, V b) {
        return _mm_packs_epi32(a, b);
    }
    static V packus16(V a, V b) {
        return _mm_packus_epi16(a, b);
    }
};
