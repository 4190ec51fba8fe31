// The decoder for the camera's compressed frames, reused for every frame without allocating.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/picture_turn.h"

namespace korvane {

// Decoder for the camera's compressed frames: baseline JPEG, three components sampled 4:2:2,
// Annex K Huffman tables, quantisation tables carried in the stream. Output is interleaved YUV
// 4:2:2 (Y0 U Y1 V), rows top-down. One decoder is created when the camera opens and reused for
// every frame; decoding allocates nothing.
struct JpegDecoder;

// The one output form: interleaved YUV 4:2:2.
inline constexpr int kJpegOutputYuv422 = 1;

// Output form 1: interleaved YUV 4:2:2. Returns 0, or 1 when out of memory (pointer then null).
int Jpeg_CreateDecoder(JpegDecoder** decoder, int outputForm);

// Reads the headers up to the scan header and readies the row buffer. Returns 0 with the frame's
// width and height, or 1 when the data is not a frame this decoder accepts.
int Jpeg_ParseHeaders(JpegDecoder* decoder, const std::uint8_t* data, std::uint32_t length,
                      int* width, int* height);

// Decodes the frame last parsed into `output`, which holds at least width × height × 2 bytes.
// Returns 0, or 1 when the decoder is null.
int Jpeg_DecodeFrame(JpegDecoder* decoder, std::uint8_t* output);

// Decodes the frame last parsed straight into a 32-bit picture: bytes blue, green, red, 0xFF,
// rows top-down `stride` bytes apart, turned as asked (picture_turn.h). The pixels are exactly
// Convert_Yuy2ToXrgb32 of what Jpeg_DecodeFrame gives, without the YUY2 frame between: each block
// row is converted while it is still in the cache. `output` holds the picture's height rows of
// `stride` bytes. The pixels of a last, partial block row (a height that is not a multiple of 8)
// are left as they were, as Jpeg_DecodeFrame leaves those rows of its output. Returns 0, or 1 when
// the decoder is null, nothing was parsed, or `stride` is below 4 × the picture's width.
int Jpeg_DecodeFrameXrgb32(JpegDecoder* decoder, std::uint8_t* output, std::size_t stride,
                           PictureTurn turn);

// Decodes a window of the frame last parsed, upright, as Jpeg_DecodeFrameXrgb32 would give its
// pixels: `output` holds the window's top-left pixel, rows `stride` bytes apart, and nothing
// outside the window is written (the preview decodes the shown crop straight into the window
// system's picture this way). Pixels of a last, partial block row are left as they were. Returns
// 0, or 1 when the decoder is null, nothing was parsed, the window is empty or reaches outside
// the frame, or `stride` is below 4 × the window's width.
int Jpeg_DecodeWindowXrgb32(JpegDecoder* decoder, std::uint8_t* output, std::size_t stride,
                            const PictureWindow& window);

// Forgets the frame last parsed, whose bytes its owner is about to free: the decoder keeps no
// pointer into them, and a decode needs a new parse. Returns 0, or 1 when the decoder is null.
int Jpeg_ReleaseFrame(JpegDecoder* decoder);

// Frees the decoder and nulls the pointer. Returns 0, or 1 when the pointer was already null.
int Jpeg_DestroyDecoder(JpegDecoder** decoder);

}  // namespace korvane
