// Conversions of YUY2 frames to bottom-up 24-bit and 16-bit pixel rows.
#pragma once

#include <cstdint>

namespace korvane {

// Conversions from YUY2 (Y0 U Y1 V, rows top-down, stride 2 × w) to bottom-up pixel rows: the
// first source row lands in the last destination row. w must be even; h may be 0.

// 24-bit blue, green, red; destination stride 3 × w.
void Convert_Yuy2ToBgr24(std::uint8_t* dst, int w, int h, const std::uint8_t* src);
// 16-bit little-endian words, red 15..11, green 10..5, blue 4..0; destination stride 2 × w.
void Convert_Yuy2ToRgb565(std::uint8_t* dst, int w, int h, const std::uint8_t* src);
// 8-bit luma; destination stride w.
void Convert_Yuy2ToGray8(std::uint8_t* dst, int w, int h, const std::uint8_t* src);

}  // namespace korvane
