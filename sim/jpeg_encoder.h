#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvane::sim {

// Encodes one YUY2 frame (rows top-down) as the camera's compressed stream: baseline JPEG,
// 4:2:2 (Y 2×1, Cb and Cr 1×1), component ids 1, 2, 3, the Annex K Huffman tables without a
// Huffman-table segment, no restart interval, and the quantisation tables given as the 128
// words uploaded with selector 25 (luminance then chrominance, zig-zag order). Returns an empty
// vector when encoding fails.
std::vector<std::uint8_t> encodeFrameJpeg(std::span<const std::uint8_t> yuy2, int width, int height,
                                          std::span<const std::uint16_t, 128> quantZigzag);

}  // namespace korvane::sim
