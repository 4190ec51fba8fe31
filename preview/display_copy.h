// The display window's own copy of the live picture: 24-bit rows turned into 32-bit pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::preview {

// Turns `pixels` pixels of blue, green, red bytes into 32-bit pixels of blue, green, red, 0xFF
// bytes (QImage::Format_RGB32 on a little-endian machine, what the raster backing store holds),
// with the vector kernel this processor runs. Reads exactly 3 × pixels bytes.
void copyRowBgr24ToXrgb32(const std::uint8_t* src, std::uint8_t* dst, int pixels);

// The same one pixel at a time: the portable form the vector kernel is tested against.
void copyRowBgr24ToXrgb32Portable(const std::uint8_t* src, std::uint8_t* dst, int pixels);

}  // namespace korvane::preview
