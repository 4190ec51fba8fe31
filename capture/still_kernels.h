// The still path's per-pixel kernels (sharpen, copy, colour correction), portable and fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The per-pixel work of the still path, in two forms that give the same bytes: the portable
// reference (plain loops, compiled without vector instructions) and the fast form (the same
// source compiled for the processor's vector units, AVX2 where the processor has it, else SSE2).
namespace korvane::capture::kernels {

// Unsharp mask on the brightness of 24-bit rows (blue, green, red; `stride` bytes apart):
// brightness Y = (29·B + 150·G + 77·R + 128) >> 8; a 3 × 3 binomial blur of Y (edges repeated);
// detail D = 16·Y − blur (the blur's weights sum to 16); each channel gets
// (D · A + 8192) >> 14 added, A = (strength · 1024 + 500) / 1000, and is clamped to 0..255.
// The same amount goes to all three channels, so edges get lighter or darker without a change
// of hue. `scratch` is reused between calls.
void sharpenReference(std::uint8_t* pixels, int width, int height, std::size_t stride, int strength,
                      std::vector<std::int16_t>& scratch);
void sharpen(std::uint8_t* pixels, int width, int height, std::size_t stride, int strength,
             std::vector<std::int16_t>& scratch);

// `count` colours 0x00BBGGRR into 24-bit blue, green, red bytes with `red` added to red and
// `blue` to blue, each clamped to 0..255; green is copied.
void correctReference(const std::uint32_t* colours, std::size_t count, std::uint8_t* bgr, int red,
                      int blue);
void correct(const std::uint32_t* colours, std::size_t count, std::uint8_t* bgr, int red, int blue);

// `count` 24-bit blue, green, red pixels as colours 0x00BBGGRR.
void packReference(const std::uint8_t* bgr, std::size_t count, std::uint32_t* colours);
void pack(const std::uint8_t* bgr, std::size_t count, std::uint32_t* colours);

// `count` bytes blended from two rows: (a · (256 − weightB) + b · weightB + 128) >> 8, weightB
// 0..256 (a row between two rows of a resize).
void blendRowsReference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count,
                        int weightB, std::uint8_t* out);
void blendRows(const std::uint8_t* a, const std::uint8_t* b, std::size_t count, int weightB,
               std::uint8_t* out);

// Which fast form the processor runs: "avx2" or "sse2" on x86-64, "portable" elsewhere.
const char* fastFormName();

}  // namespace korvane::capture::kernels
