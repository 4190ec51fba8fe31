// 24-bit to 32-bit pixel rows for the display window's own copy of the live picture.
#include "preview/display_copy.h"

#include "platform/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvane::preview {

void copyRowBgr24ToXrgb32Portable(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
    for (int i = 0; i < pixels; ++i) {
        dst[4 * i + 0] = src[3 * i + 0];
        dst[4 * i + 1] = src[3 * i + 1];
        dst[4 * i + 2] = src[3 * i + 2];
        dst[4 * i + 3] = 0xFF;
    }
}

#if defined(__x86_64__)

namespace {

// 16 pixels per step from three 16-byte loads (exactly the 48 bytes they occupy), each group of
// four pixels spread to 16 bytes by one byte shuffle.
[[gnu::target("ssse3")]] void copyRowSsse3(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const std::uint8_t* s = src + 3 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        auto* d = reinterpret_cast<__m128i*>(dst + 4 * i);
        _mm_storeu_si128(d, _mm_or_si128(_mm_shuffle_epi8(a, spread), opaque));
        _mm_storeu_si128(d + 1,
                         _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), opaque));
        _mm_storeu_si128(d + 2,
                         _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), opaque));
        _mm_storeu_si128(d + 3,
                         _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), opaque));
    }
    copyRowBgr24ToXrgb32Portable(src + 3 * i, dst + 4 * i, pixels - i);
}

using RowCopy = void (*)(const std::uint8_t*, std::uint8_t*, int);

RowCopy chooseRowCopy() {
    return platform::cpuHasSsse3() ? copyRowSsse3 : copyRowBgr24ToXrgb32Portable;
}

}  // namespace

void copyRowBgr24ToXrgb32(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
    static const RowCopy copy = chooseRowCopy();
    copy(src, dst, pixels);
}

#else

void copyRowBgr24ToXrgb32(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
    copyRowBgr24ToXrgb32Portable(src, dst, pixels);
}

#endif

}  // namespace korvane::preview
