// Pictures from files (JPEG, PNG, BMP) that the simulated camera shows in its subject's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/scene.h"

namespace korvane::sim {

// Pictures larger than this are refused before anything is allocated for them.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr std::size_t kMaxPicturePixels = std::size_t{40} * 1000 * 1000;
inline constexpr std::size_t kMaxPictureFileBytes = std::size_t{256} * 1024 * 1024;

// Reads a picture from the bytes of a file, its format told by its first bytes: JPEG (through
// libjpeg), PNG (through libpng, when the build has it; transparent parts come out in the
// backdrop's colour) or BMP. On failure returns nothing and sets `error` to a sentence saying
// why.
std::optional<Picture> decodePicture(std::span<const std::uint8_t> bytes, std::string& error);

// The same for a file; `error` then names the file.
std::optional<Picture> loadPicture(const std::string& path, std::string& error);

// A BMP file: BITMAPCOREHEADER, BITMAPINFOHEADER or its V2 to V5 extensions; 1, 4 or 8 bits per
// pixel with a palette, 16 or 32 bits plain (5-5-5, 8-8-8) or with bit fields, or 24 bits;
// rows bottom-up or top-down. Run-length and embedded JPEG/PNG bitmaps are refused.
std::optional<Picture> decodeBmp(std::span<const std::uint8_t> bytes, std::string& error);

// Whether this build reads PNG files.
bool pngSupported();

}  // namespace korvane::sim
