// A still's file bytes: the JPEG quality of a compression factor, the JPEG and BMP encoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/still_image.h"

namespace korvane::capture {

// The JPEG quality (1..100, libjpeg's scale) for a compression factor: a larger factor
// compresses more. The mapping, piecewise linear with integer division:
//   factor 4 and below     → 100 (the best; factors below 4 occur only while the Capture Type
//                            page is being edited)
//   factor 4 to 20         → 100 − (4 · (factor − 4) + 1) / 3   (4 → 100, 10 → 92, 20 → 79)
//   factor 20 to 255       → 79 − (78 · (factor − 20) + 117) / 235   (255 → 1)
//   above 255              → 1 (the smallest file)
// The default factor 10 gives quality 92: no visible blocking or ringing on faces, the level
// identity-document offices ask for, and a 624 × 468 still of about 100 KB.
int jpegQualityForFactor(int factor);

// Dots per inch for a resolution in pixels per metre, as the frame header computed it from the
// DPI settings (dpi × 39.4, truncated): rounding ppm / 39.4 gives the setting back exactly.
// 0 for a resolution of 0 or below.
int dotsPerInch(std::int32_t pelsPerMeter);

// The still as a baseline JFIF file through libjpeg-turbo: quality from `factor` (above),
// 4:4:4 (no chroma subsampling: the camera's 4:2:2 frames have already halved the colour
// resolution along one axis, which a turn makes the vertical one, and faces have fine colour
// edges at lips and eyes that 4:2:0 would blur further), the density in dots per inch from the
// still's resolution. False with `error` set when the still is empty or the encoder fails.
bool encodeJpeg(const StillImage& still, int factor, std::vector<std::uint8_t>& out,
                std::string* error = nullptr);

// The still as a 24-bit BMP file with its resolution in pixels per metre. Empty when the still
// is empty.
std::vector<std::uint8_t> encodeBmp(const StillImage& still);

}  // namespace korvane::capture
