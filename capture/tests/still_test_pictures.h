// Pictures for the still tests whose every pixel says where it came from.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "capture/still_image.h"

namespace korvane::capture::testing {

// A still of `width` × `height` whose pixel (row r, column c) has blue = r, green = c and
// red = r + c (each modulo 256), so every position can be recognised after a turn or a trim.
inline StillImage coordinateStill(int width, int height, std::int32_t xPpm = 3782,
                                  std::int32_t yPpm = 3782) {
    StillImage still;
    still.create(width, height, xPpm, yPpm);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            still.setPixel(r, c, makeColour(r + c, c, r));
        }
    }
    return still;
}

// A still of random bytes.
inline StillImage noiseStill(int width, int height, std::uint32_t seed) {
    StillImage still;
    still.create(width, height, 3782, 3782);
    std::mt19937 random(seed);
    for (int r = 0; r < height; ++r) {
        std::uint8_t* p = still.row(r);
        for (std::size_t i = 0; i < still.rowBytes(); ++i) {
            p[i] = static_cast<std::uint8_t>(random());
        }
    }
    return still;
}

// A 640 × 480 frame as the capture frame buffer keeps it (bottom-up rows of 1920 bytes) holding a
// smooth picture: a face-like bright ellipse on a darker ground with some texture.
inline std::vector<std::uint8_t> portraitFrame() {
    std::vector<std::uint8_t> frame(std::size_t{1920} * 480);
    for (int y = 0; y < 480; ++y) {
        std::uint8_t* row = frame.data() + std::size_t{1920} * static_cast<std::size_t>(479 - y);
        for (int x = 0; x < 640; ++x) {
            const double dx = (x - 320) / 150.0;
            const double dy = (y - 220) / 190.0;
            const bool face = dx * dx + dy * dy < 1.0;
            const int texture = ((x / 7 + y / 5) % 3) * 4;
            row[3 * x] = static_cast<std::uint8_t>(face ? 120 + texture : 60 + y / 8);
            row[3 * x + 1] = static_cast<std::uint8_t>(face ? 150 + texture : 70 + x / 16);
            row[3 * x + 2] = static_cast<std::uint8_t>(face ? 200 + texture : 80);
        }
    }
    return frame;
}

}  // namespace korvane::capture::testing
