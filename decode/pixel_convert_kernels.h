#pragma once

// Row kernels behind pixel_convert.h: one source row of YUY2 (w pixels, w even) to one row of
// the destination format. The scalar kernels are the definition; the vector kernels give the
// same bytes for every input.

#include <cstddef>
#include <cstdint>

#include "decode/picture_turn.h"

namespace korvane::convert {

using RowFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int w);

struct ConvertKernels {
    const char* name;
    RowFn bgr24;
    RowFn rgb565;
    RowFn gray8;
    RowFn xrgb32;  // 32-bit blue, green, red, 0xFF
};

void bgr24RowScalar(std::uint8_t* dst, const std::uint8_t* src, int w);
void rgb565RowScalar(std::uint8_t* dst, const std::uint8_t* src, int w);
void gray8RowScalar(std::uint8_t* dst, const std::uint8_t* src, int w);
void xrgb32RowScalar(std::uint8_t* dst, const std::uint8_t* src, int w);

#if defined(__x86_64__)
void bgr24RowSse2(std::uint8_t* dst, const std::uint8_t* src, int w);
void rgb565RowSse2(std::uint8_t* dst, const std::uint8_t* src, int w);
void gray8RowSse2(std::uint8_t* dst, const std::uint8_t* src, int w);
void xrgb32RowSse2(std::uint8_t* dst, const std::uint8_t* src, int w);
void bgr24RowAvx2(std::uint8_t* dst, const std::uint8_t* src, int w);
void rgb565RowAvx2(std::uint8_t* dst, const std::uint8_t* src, int w);
void gray8RowAvx2(std::uint8_t* dst, const std::uint8_t* src, int w);
void xrgb32RowAvx2(std::uint8_t* dst, const std::uint8_t* src, int w);
#endif

// The kernels for this processor (AVX2, else SSE2 on x86-64, else scalar).
const ConvertKernels& convertKernels();

// Every kernel set this build and this processor can run, the scalar one first.
int convertKernelSetCount();
const ConvertKernels& convertKernelSet(int index);

// Converts a whole frame with one row kernel: source rows top-down, destination rows bottom-up,
// destination stride bytesPerPixel × w.
void convertFrame(RowFn row, int bytesPerPixel, std::uint8_t* dst, int w, int h,
                  const std::uint8_t* src);

// Converts a whole frame to 32-bit pixels with the 32-bit row kernel `row`: rows top-down, turned
// as asked, destination rows `dstStride` bytes apart (at least 4 × the picture's width).
void convertFrameXrgb32(RowFn row, std::uint8_t* dst, std::size_t dstStride, int w, int h,
                        const std::uint8_t* src, PictureTurn turn);

// A window of the upright picture by `row` (Convert_Yuy2WindowToXrgb32).
void convertWindowXrgb32(RowFn row, std::uint8_t* dst, std::size_t dstStride, int w, int h,
                         const std::uint8_t* src, const PictureWindow& window);

}  // namespace korvane::convert
