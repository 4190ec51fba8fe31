// The live picture between the display's 32-bit form and the 24-bit bottom-up frame.
#include "preview/display_copy.h"

#include "platform/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvane::preview {

// Moves pixels between a bottom-up 24-bit frame and a top-down 32-bit picture that may be turned a
// quarter, keeping the order of the three colour bytes. pictureFromFrame and frameFromPicture both
// walk the frame from its top row and take each pixel's place from pictureOffset, so they undo
// each other only when given the same turn and size. Upright rows going to the picture pass
// through a row copier picked once for the processor; the portable loop also finishes what the
// SSSE3 one leaves over.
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
    // An index of -1 makes the shuffle write zero, leaving every fourth byte free for `opaque` to
    // fill with 0xFF.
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
        // Pixel 4 starts at byte 12, so its group straddles two loads: the last 4 bytes of `a` and
        // the first 8 of `b`.
        _mm_storeu_si128(d + 1,
                         _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), opaque));
        _mm_storeu_si128(d + 2,
                         _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), opaque));
        // Shifting `c` brings bytes 36 to 47 to the front; a load from byte 36 would read past the
        // 48 bytes.
        _mm_storeu_si128(d + 3,
                         _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), opaque));
    }
    // Takes the last 0 to 15 pixels: for 20 pixels, i stops at 16 and 4 remain.
    copyRowBgr24ToXrgb32Portable(src + 3 * i, dst + 4 * i, pixels - i);
}

using RowCopy = void (*)(const std::uint8_t*, std::uint8_t*, int);

RowCopy chooseRowCopy() {
    return platform::cpuHasSsse3() ? copyRowSsse3 : copyRowBgr24ToXrgb32Portable;
}

}  // namespace

void copyRowBgr24ToXrgb32(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
    // Initialised on the first call only, so later rows skip the processor check.
    static const RowCopy copy = chooseRowCopy();
    copy(src, dst, pixels);
}

#else

void copyRowBgr24ToXrgb32(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
    copyRowBgr24ToXrgb32Portable(src, dst, pixels);
}

#endif

namespace {

// Where frame pixel (x, y), y from the top, lies in a picture turned by `turn`, as a byte offset.
std::size_t pictureOffset(PictureTurn turn, int x, int y, int w, int h) {
    const std::size_t stride = static_cast<std::size_t>(turnedWidth(turn, w, h)) * 4;
    switch (turn) {
        case PictureTurn::kClockwise:
            // Frame column x becomes picture row x, and the frame's top row the rightmost column:
            // with h = 3, pixel (0, 0) lands at byte 8 of row 0.
            return static_cast<std::size_t>(x) * stride + 4 * static_cast<std::size_t>(h - 1 - y);
        case PictureTurn::kCounterClockwise:
            return static_cast<std::size_t>(w - 1 - x) * stride + 4 * static_cast<std::size_t>(y);
        case PictureTurn::kUpright:
            break;
    }
    return static_cast<std::size_t>(y) * stride + 4 * static_cast<std::size_t>(x);
}

}  // namespace

void pictureFromFrame(const std::uint8_t* frame, std::size_t frameStride, int w, int h,
                      PictureView picture) {
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = frame + static_cast<std::size_t>(h - 1 - y) * frameStride;
        // Only an upright row stays contiguous in the picture; when turned, neighbouring pixels
        // lie a whole stride apart and are placed singly.
        if (picture.turn == PictureTurn::kUpright) {
            copyRowBgr24ToXrgb32(row, picture.bits + pictureOffset(picture.turn, 0, y, w, h), w);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            std::uint8_t* out = picture.bits + pictureOffset(picture.turn, x, y, w, h);
            out[0] = row[3 * x];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x + 2];
            out[3] = 0xFF;
        }
    }
}

void frameFromPicture(const std::uint8_t* picture, PictureTurn turn, int w, int h,
                      std::uint8_t* frame, std::size_t frameStride) {
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so y = 0 goes to the last one. Bytes of the stride beyond 3 *
        // w are left as they were.
        std::uint8_t* row = frame + static_cast<std::size_t>(h - 1 - y) * frameStride;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* in = picture + pictureOffset(turn, x, y, w, h);
            row[3 * x] = in[0];
            row[3 * x + 1] = in[1];
            row[3 * x + 2] = in[2];
        }
    }
}

}  // namespace korvane::preview
