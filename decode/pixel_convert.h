// Conversions of YUY2 frames to bottom-up 24-bit and 16-bit pixel rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/picture_turn.h"

namespace korvane {

// Conversions from YUY2 (Y0 U Y1 V, rows top-down, stride 2 × w) to bottom-up pixel rows: the
// first source row lands in the last destination row. w must be even; h may be 0.

// 24-bit blue, green, red; destination stride 3 × w.
void Convert_Yuy2ToBgr24(std::uint8_t* dst, int w, int h, const std::uint8_t* src);
// 16-bit little-endian words, red 15..11, green 10..5, blue 4..0; destination stride 2 × w.
void Convert_Yuy2ToRgb565(std::uint8_t* dst, int w, int h, const std::uint8_t* src);
// 8-bit luma; destination stride w.
void Convert_Yuy2ToGray8(std::uint8_t* dst, int w, int h, const std::uint8_t* src);

// The display's form, not a pixel format of the link: 32-bit pixels, bytes blue, green, red, 0xFF
// (the colours of Convert_Yuy2ToBgr24), rows top-down, turned as asked (picture_turn.h: a turned
// picture is h wide and w high); destination rows `dstStride` bytes apart, at least 4 × the
// picture's width.
void Convert_Yuy2ToXrgb32(std::uint8_t* dst, std::size_t dstStride, int w, int h,
                          const std::uint8_t* src, PictureTurn turn);

// A window of the upright 32-bit picture of the same frame: `dst` holds the window's top-left
// pixel, rows `dstStride` bytes apart, at least 4 × the window's width; nothing outside the window
// is written. The window lies inside the w × h frame.
void Convert_Yuy2WindowToXrgb32(std::uint8_t* dst, std::size_t dstStride, int w, int h,
                                const std::uint8_t* src, const PictureWindow& window);

}  // namespace korvane
