// The simulated camera's compressed frames: YUY2 encoded as the camera's baseline JPEG.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::sim {

// Position in natural (row-major) order of the k-th coefficient in zig-zag order.
inline constexpr std::array<std::uint8_t, 64> kZigzagToNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The example quantisation tables of ITU-T T.81 Annex K (K.1 luminance, K.2 chrominance) as
// 128 words in the upload layout: luminance then chrominance, each in zig-zag order.
inline constexpr std::array<std::uint16_t, 128> kAnnexKQuantZigzag = [] {
    constexpr std::uint16_t luma[64] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
    };
    constexpr std::uint16_t chroma[64] = {
        17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
        99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    };
    std::array<std::uint16_t, 128> out{};
    for (std::size_t k = 0; k < 64; ++k) {
        out[k] = luma[kZigzagToNatural[k]];
        out[64 + k] = chroma[kZigzagToNatural[k]];
    }
    return out;
}();

// Encodes one YUY2 frame (rows top-down) as the camera's compressed stream: baseline JPEG,
// 4:2:2 (Y 2×1, Cb and Cr 1×1), component ids 1, 2, 3, the Annex K Huffman tables without a
// Huffman-table segment, no restart interval, no JFIF or other application segment, and the
// quantisation tables given as the 128 words uploaded with selector 25 (luminance then
// chrominance, zig-zag order). A table with a value above 255 is written with 16-bit precision
// (the frame is then extended sequential, SOF1). Returns an empty vector when the size is not
// encodable (width not even and positive, height not positive, either above 65500, `yuy2`
// shorter than width × height × 2) or encoding fails.
std::vector<std::uint8_t> encodeFrameJpeg(std::span<const std::uint8_t> yuy2, int width, int height,
                                          std::span<const std::uint16_t, 128> quantZigzag);

}  // namespace korvane::sim
