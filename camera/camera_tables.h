// The tone curve and the JPEG quantisation tables the camera link uploads to the camera.
#pragma once

#include <array>
#include <cstdint>

namespace korvane {

// The tone curve for lift `a` and blend `b` (both 0..255): a base curve that lifts the shadows
// with `a`, blended through four fixed contrast curves by `b`.
std::array<std::uint8_t, 256> makeToneCurve(unsigned a, unsigned b);

// The four fixed curves the blend passes through, indexed 0..3.
const std::array<std::uint8_t, 256>& toneCurveStep(int index);

// The camera's JPEG quantisation tables for quality 0..100: 64 luminance then 64 chrominance
// values, zig-zag order.
std::array<std::uint16_t, 128> makeQuantTables(unsigned quality);

}  // namespace korvane
