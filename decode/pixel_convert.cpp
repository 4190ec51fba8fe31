// YUY2 frames to the link's pixel formats (24-bit, 16-bit, grey), by the processor's best form.
#include "decode/pixel_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "decode/pixel_convert_kernels.h"
#include "platform/cpu_features.h"

namespace korvane {

namespace convert {

namespace {

// Clamping is needed because strong chroma pushes the sum out of range: y = 255 with u = 127 gives
// (261120 + 225298) >> 10 = 475 for blue, stored as 255.
std::uint8_t clampByte(int x) {
    return static_cast<std::uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
}

// The colour of one pixel pair. >> on a negative int is an arithmetic shift (C++20).
struct PairColour {
    // The terms are computed once per pair and serve both of its pixels, which differ only in
    // luma.
    int blue;  // chroma terms, to be added to 1024 × Y before the shift
    int green;
    int red;

    // Takes u and v already centred, -128..127. The factors are fixed-point with 1024 as one, so
    // 1774 is about 1.73. Stored chroma of 128 centres to 0, all three terms vanish, and each
    // channel equals y.
    PairColour(int u, int v) : blue(1774 * u), green(-(716 * v + 342 * u)), red(1398 * v) {}

    // Luma and chroma are added at full precision and shifted once, so rounding down happens on
    // the sum. The largest sums stay below 500000 in magnitude, well inside an int.
    std::uint8_t b(int y) const { return clampByte((1024 * y + blue) >> 10); }
    std::uint8_t g(int y) const { return clampByte((1024 * y + green) >> 10); }
    std::uint8_t r(int y) const { return clampByte((1024 * y + red) >> 10); }
};

// Drops the low bits without rounding: r = 255, g = 128, b = 8 gives 0xF800 | 0x0400 | 0x0001 =
// 0xFC01.
std::uint16_t rgb565(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint16_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
}

// The initialisers follow the member order of ConvertKernels. All four kernels have the same
// function type, so a swapped pair would still compile.
constexpr ConvertKernels kScalar{"scalar", bgr24RowScalar, rgb565RowScalar, gray8RowScalar,
                                 xrgb32RowScalar};
#if defined(__x86_64__)
constexpr ConvertKernels kSse2{"sse2", bgr24RowSse2, rgb565RowSse2, gray8RowSse2, xrgb32RowSse2};
constexpr ConvertKernels kAvx2{"avx2", bgr24RowAvx2, rgb565RowAvx2, gray8RowAvx2, xrgb32RowAvx2};
#endif

}  // namespace

// Handles whole pairs only: x + 1 < w stops before a lone last pixel, and w = 0 writes nothing.
// The AVX2 kernel also calls it for the pixels left after its 16-pixel steps, so it must work from
// any pair boundary.
void bgr24RowScalar(std::uint8_t* dst, const std::uint8_t* src, int w) {
    for (int x = 0; x + 1 < w; x += 2, src += 4, dst += 6) {
        const PairColour c(src[1] - 128, src[3] - 128);
        dst[0] = c.b(src[0]);
        dst[1] = c.g(src[0]);
        dst[2] = c.r(src[0]);
        dst[3] = c.b(src[2]);
        dst[4] = c.g(src[2]);
        dst[5] = c.r(src[2]);
    }
}

// Each word is stored as two bytes, low byte first, so the layout does not depend on the host's
// byte order and dst needs no alignment.
void rgb565RowScalar(std::uint8_t* dst, const std::uint8_t* src, int w) {
    for (int x = 0; x + 1 < w; x += 2, src += 4, dst += 4) {
        const PairColour c(src[1] - 128, src[3] - 128);
        const std::uint16_t p0 = rgb565(c.r(src[0]), c.g(src[0]), c.b(src[0]));
        const std::uint16_t p1 = rgb565(c.r(src[2]), c.g(src[2]), c.b(src[2]));
        dst[0] = static_cast<std::uint8_t>(p0);
        dst[1] = static_cast<std::uint8_t>(p0 >> 8);
        dst[2] = static_cast<std::uint8_t>(p1);
        dst[3] = static_cast<std::uint8_t>(p1 >> 8);
    }
}

// Luma is copied as it stands, with no range scaling, and the chroma bytes are skipped.
void gray8RowScalar(std::uint8_t* dst, const std::uint8_t* src, int w) {
    for (int x = 0; x + 1 < w; x += 2, src += 4, dst += 2) {
        dst[0] = src[0];
        dst[1] = src[2];
    }
}

void xrgb32RowScalar(std::uint8_t* dst, const std::uint8_t* src, int w) {
    for (int x = 0; x + 1 < w; x += 2, src += 4, dst += 8) {
        const PairColour c(src[1] - 128, src[3] - 128);
        dst[0] = c.b(src[0]);
        dst[1] = c.g(src[0]);
        dst[2] = c.r(src[0]);
        dst[3] = 0xFF;
        dst[4] = c.b(src[2]);
        dst[5] = c.g(src[2]);
        dst[6] = c.r(src[2]);
        dst[7] = 0xFF;
    }
}

// Relies on the numeric values of platform::VectorForm: the best form's value is also the index of
// its kernel set, and the count is one more.
int convertKernelSetCount() {
    return static_cast<int>(platform::bestVectorForm()) + 1;
}

// An index with no runnable set gets the scalar kernels rather than an error. Index 1 needs no
// processor check because SSE2 is part of every x86-64 processor, while AVX2 must be reported.
const ConvertKernels& convertKernelSet(int index) {
#if defined(__x86_64__)
    if (index == 1) {
        return kSse2;
    }
    if (index == 2 && platform::bestVectorForm() == platform::VectorForm::Avx2) {
        return kAvx2;
    }
#endif
    (void)index;
    return kScalar;
}

const ConvertKernels& convertKernels() {
    // Sets are ordered from slowest to fastest, so the last index is the one to use. The static is
    // initialised once, on the first call, and that is thread-safe; it refers to a constant that
    // lives as long as the program.
    static const ConvertKernels& chosen = convertKernelSet(convertKernelSetCount() - 1);
    return chosen;
}

void convertFrame(RowFn row, int bytesPerPixel, std::uint8_t* dst, int w, int h,
                  const std::uint8_t* src) {
    // A negative size would turn into a huge stride once cast to size_t.
    if (w <= 0 || h <= 0) {
        return;
    }
    const std::size_t srcStride = static_cast<std::size_t>(w) * 2;
    const std::size_t dstStride =
        static_cast<std::size_t>(w) * static_cast<std::size_t>(bytesPerPixel);
    // With w = 4, h = 2 and 3 bytes per pixel, source row 0 goes to destination offset 12 and
    // source row 1 to offset 0.
    for (int r = 0; r < h; ++r) {
        row(dst + static_cast<std::size_t>(h - 1 - r) * dstStride,
            src + static_cast<std::size_t>(r) * srcStride, w);
    }
}

void convertFrameXrgb32(RowFn row, std::uint8_t* dst, std::size_t dstStride, int w, int h,
                        const std::uint8_t* src, PictureTurn turn) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const std::size_t srcStride = static_cast<std::size_t>(w) * 2;
    if (turn == PictureTurn::kUpright) {
        for (int r = 0; r < h; ++r) {
            row(dst + static_cast<std::size_t>(r) * dstStride,
                src + static_cast<std::size_t>(r) * srcStride, w);
        }
        return;
    }
    // A turned frame: each source row becomes a column of the picture, through one converted row
    // on the stack (the widest frame the decoder takes is 2560 pixels).
    constexpr int kWidest = 2560;
    alignas(16) std::uint8_t line[4 * kWidest];
    for (int r = 0; r < h; ++r) {
        // Wider rows are converted in pieces through the same buffer. kWidest is even, so each
        // piece starts on a pair boundary and keeps its own chroma.
        for (int x0 = 0; x0 < w; x0 += kWidest) {
            const int n = std::min(kWidest, w - x0);
            row(line,
                src + static_cast<std::size_t>(r) * srcStride + 2 * static_cast<std::size_t>(x0),
                n);
            for (int i = 0; i < n; ++i) {
                const int x = x0 + i;
                // For w = 4, h = 2, frame pixel (3, 0) lands clockwise in picture row 3, column 1,
                // at 3 × dstStride + 4, and counter-clockwise in row 0, column 0, at offset 0.
                const std::size_t at = turn == PictureTurn::kClockwise
                                           ? static_cast<std::size_t>(x) * dstStride +
                                                 4 * static_cast<std::size_t>(h - 1 - r)
                                           : static_cast<std::size_t>(w - 1 - x) * dstStride +
                                                 4 * static_cast<std::size_t>(r);
                // Copying bytes lets dst and dstStride have any alignment.
                std::memcpy(dst + at, line + 4 * static_cast<std::size_t>(i), 4);
            }
        }
    }
}

void convertWindowXrgb32(RowFn row, std::uint8_t* dst, std::size_t dstStride, int w, int h,
                         const std::uint8_t* src, const PictureWindow& window) {
    // A window not wholly inside the frame is refused, not clipped, and nothing is written.
    // Comparing width with w - left avoids the sum left + width, which could overflow before it
    // was checked.
    if (window.width <= 0 || window.height <= 0 || window.left < 0 || window.top < 0 ||
        window.width > w - window.left || window.height > h - window.top) {
        return;
    }
    const std::size_t srcStride = static_cast<std::size_t>(w) * 2;
    // A pixel pair shares its chroma: the kernel starts at the pair of the window's first pixel
    // and converts whole pairs, into the destination when the window is whole pairs, else into a
    // converted row on the stack first (the widest frame the decoder takes is 2560 pixels).
    const int first = window.left & ~1;
    // With left = 3 and width = 4 the window is columns 3..6; first is 2 and end is 8, so columns
    // 2..7 are converted. As w is even, rounding up never passes the end of the source row.
    const int end = (window.left + window.width + 1) & ~1;
    const bool pairs = first == window.left && end == window.left + window.width;
    constexpr int kWidest = 2560;
    alignas(16) std::uint8_t line[4 * kWidest];
    for (int r = 0; r < window.height; ++r) {
        const std::uint8_t* in = src + static_cast<std::size_t>(window.top + r) * srcStride;
        std::uint8_t* out = dst + static_cast<std::size_t>(r) * dstStride;
        for (int x0 = first; x0 < end; x0 += kWidest) {
            const int n = std::min(kWidest, end - x0);
            // Whole pairs need no trimming, so the kernel writes straight into the destination and
            // saves a copy.
            if (pairs) {
                row(out + 4 * static_cast<std::size_t>(x0 - window.left),
                    in + 2 * static_cast<std::size_t>(x0), n);
                continue;
            }
            row(line, in + 2 * static_cast<std::size_t>(x0), n);
            // Trims the extra pixel at either edge. For columns 3..6 converted as 2..7, from is 3
            // and to is 7, so 16 bytes are copied from offset 4 of the line to the start of the
            // output row.
            const int from = std::max(x0, window.left);
            const int to = std::min(x0 + n, window.left + window.width);
            std::memcpy(out + 4 * static_cast<std::size_t>(from - window.left),
                        line + 4 * static_cast<std::size_t>(from - x0),
                        4 * static_cast<std::size_t>(to - from));
        }
    }
}

}  // namespace convert

void Convert_Yuy2ToXrgb32(std::uint8_t* dst, std::size_t dstStride, int w, int h,
                          const std::uint8_t* src, PictureTurn turn) {
    convert::convertFrameXrgb32(convert::convertKernels().xrgb32, dst, dstStride, w, h, src, turn);
}

// A window that fails the bounds check leaves dst untouched, and the caller gets no sign of it.
void Convert_Yuy2WindowToXrgb32(std::uint8_t* dst, std::size_t dstStride, int w, int h,
                                const std::uint8_t* src, const PictureWindow& window) {
    convert::convertWindowXrgb32(convert::convertKernels().xrgb32, dst, dstStride, w, h, src,
                                 window);
}

// The 3 must match the kernel's bytes per pixel, because convertFrame derives the destination
// stride from it; the two functions below pair their kernels with 2 and 1 in the same way.
void Convert_Yuy2ToBgr24(std::uint8_t* dst, int w, int h, const std::uint8_t* src) {
    convert::convertFrame(convert::convertKernels().bgr24, 3, dst, w, h, src);
}

void Convert_Yuy2ToRgb565(std::uint8_t* dst, int w, int h, const std::uint8_t* src) {
    convert::convertFrame(convert::convertKernels().rgb565, 2, dst, w, h, src);
}

void Convert_Yuy2ToGray8(std::uint8_t* dst, int w, int h, const std::uint8_t* src) {
    convert::convertFrame(convert::convertKernels().gray8, 1, dst, w, h, src);
}

}  // namespace korvane
