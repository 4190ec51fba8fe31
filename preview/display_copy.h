// The live picture between its two forms: the display's 32-bit picture (upright or turned, rows
// top-down) and the 24-bit bottom-up frame that the face keys and the live check read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/picture_turn.h"

namespace korvane::preview {

// Turns `pixels` pixels of blue, green, red bytes into 32-bit pixels of blue, green, red, 0xFF
// bytes (QImage::Format_RGB32 on a little-endian machine, what the raster backing store holds),
// with the vector kernel this processor runs. Reads exactly 3 × pixels bytes.
void copyRowBgr24ToXrgb32(const std::uint8_t* src, std::uint8_t* dst, int pixels);

// The same one pixel at a time: the portable form the vector kernel is tested against.
void copyRowBgr24ToXrgb32Portable(const std::uint8_t* src, std::uint8_t* dst, int pixels);

// A picture of 32-bit pixels, rows top-down and 4 × its width bytes apart, turned by `turn`
// (decode/picture_turn.h) from a frame of w × h pixels.
struct PictureView {
    std::uint8_t* bits;
    PictureTurn turn;
};

// Lays a 24-bit bottom-up frame of w × h pixels, rows `frameStride` bytes apart, into `picture`.
void pictureFromFrame(const std::uint8_t* frame, std::size_t frameStride, int w, int h,
                      PictureView picture);
// The 24-bit bottom-up frame of w × h pixels (rows `frameStride` bytes apart) that `picture`
// shows: the inverse of pictureFromFrame, turning a turned picture back upright.
void frameFromPicture(const std::uint8_t* picture, PictureTurn turn, int w, int h,
                      std::uint8_t* frame, std::size_t frameStride);

}  // namespace korvane::preview
