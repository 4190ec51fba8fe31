// The decoder's portable reference path, for tests and fuzzing of the fast one.
#pragma once

#include <cstdint>

#include "decode/jpeg_decoder.h"

namespace korvane {

// Decodes the frame last parsed exactly as Jpeg_DecodeFrame does, by the portable reference
// path (byte-wise bit reader, nibble-indexed Huffman tables, scalar inverse DCT). Same contract
// and results as Jpeg_DecodeFrame; slower. For tests and fuzzing of the fast path.
int Jpeg_DecodeFrameReference(JpegDecoder* decoder, std::uint8_t* output);

// Jpeg_DecodeFrameXrgb32 by the reference path and the scalar conversion.
int Jpeg_DecodeFrameXrgb32Reference(JpegDecoder* decoder, std::uint8_t* output, std::size_t stride,
                                    PictureTurn turn);

}  // namespace korvane
