// The BMP file format for the station's 24-bit stills: header fields and the writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// A 24-bit picture in memory: rows of blue, green, red bytes, `stride` bytes apart, stored
// bottom row first (as device-independent bitmaps keep them), or top row first when `topDown`.
struct Bgr24Image {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::span<const std::uint8_t> pixels;
    bool topDown = false;
};

// The bytes of a BMP file (BITMAPFILEHEADER, BITMAPINFOHEADER, 24-bit rows padded to four
// bytes) of `image`, with the resolution given in dots per inch. Empty when the image does not
// describe its pixels (sizes not positive, stride too small, too few bytes).
std::vector<std::uint8_t> encodeBmp24(const Bgr24Image& image, int dpiX = 96, int dpiY = 96);
// The same with the resolution given as the header stores it, in pixels per metre.
std::vector<std::uint8_t> encodeBmp24AtResolution(const Bgr24Image& image,
                                                  std::uint32_t xPelsPerMetre,
                                                  std::uint32_t yPelsPerMetre);

// Writes the BMP file atomically. Returns false with a message in `error` on failure.
bool writeBmp24(const std::string& path, const Bgr24Image& image, int dpiX, int dpiY,
                std::string* error);

}  // namespace korvane
