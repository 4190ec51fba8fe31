#pragma once

// The decoder object and the pieces the two decoding paths share. Not part of the public
// interface: callers use jpeg_decoder.h.

#include <cstddef>
#include <cstdint>

#include "decode/jpeg_decoder.h"
#include "decode/picture_turn.h"

namespace korvane {

// Largest frame the camera can send (its largest sensor resolution).
inline constexpr int kJpegMaxWidth = 2560;
inline constexpr int kJpegMaxHeight = 1920;

struct JpegComponent {
    int id;
    int hSampling;
    int vSampling;
    int quantTable;
    int tableSet;  // 0 luminance Huffman tables, 1 chrominance
};

struct JpegDecoder {
    // output
    int outputForm;
    int bitsPerPixel;
    std::uint32_t outputSize;
    std::uint32_t outputStride;

    // input
    const std::uint8_t* data;
    std::uint32_t length;
    std::uint32_t scanPos;       // 0 = no scan header found yet
    std::uint32_t entropyStart;  // offset of the entropy-coded data
    bool frameReady;             // the last Jpeg_ParseHeaders succeeded

    // frame (the last accepted frame header)
    int height;
    int width;
    int precision;
    int componentCount;
    JpegComponent components[3];

    // layout
    int blocksPerMcu;
    int mcusPerRow;

    // one row of MCUs: 128 bytes per block (64 coefficients, overwritten in place by the
    // block's 64 samples)
    std::int16_t* rowBuffer;
    std::size_t rowBufferSize;

    // quantisation tables, natural order
    alignas(32) std::uint16_t quant[4][64];
};

namespace jpeg {

inline constexpr std::size_t kBlockBytes = 128;
inline constexpr std::size_t kBlockCoefficients = 64;

// Decodes the parsed frame the portable way: byte-wise refill of a 32-bit bit buffer, the
// nibble-indexed tables, the scalar inverse DCT in place in the row buffer, then packing.
void decodeFrameReference(JpegDecoder& decoder, std::uint8_t* output);

// The frame as 32-bit pixels (pixel_convert.h's Convert_Yuy2ToXrgb32 of the YUY2 result, over
// the rows the decoder writes), turned as asked, rows `stride` bytes apart; through a YUY2 frame
// it allocates. The portable reference of the fast path's 32-bit output.
void decodeFrameReferenceXrgb32(JpegDecoder& decoder, std::uint8_t* output, std::size_t stride,
                                PictureTurn turn);

// The same result, faster: 64-bit bit buffer with word refill, single-lookup tables, the
// vectorised inverse DCT chosen for this processor.
void decodeFrameFast(JpegDecoder& decoder, std::uint8_t* output);
// The 32-bit picture the same way: each MCU converted (and turned) while still in the cache.
void decodeFrameFastXrgb32(JpegDecoder& decoder, std::uint8_t* output, std::size_t stride,
                           PictureTurn turn);

// A window of the upright 32-bit picture the same way: `output` holds the window's top-left
// pixel, rows `stride` bytes apart; nothing outside the window is written, and MCUs outside it
// are not converted. The window lies inside the frame.
void decodeWindowFastXrgb32(JpegDecoder& decoder, std::uint8_t* output, std::size_t stride,
                            const PictureWindow& window);

// The constant tables the fast path reads, as plain pointers (index: the table set).
struct FastTables {
    const std::uint16_t* dcStep[2];
    const std::uint64_t* acStep[2];
    const std::uint16_t* acLong[2];
    const std::uint8_t* naturalOrder;
};
const FastTables& fastTables();

// The builds of the fast path this processor can run, the portable one first (for tests and
// benchmarks); decodeFrameFast uses the last.
struct FastDecoder {
    using Fn = void (*)(JpegDecoder& decoder, std::uint8_t* output);
    using XrgbFn = void (*)(JpegDecoder& decoder, std::uint8_t* output, std::size_t stride,
                            PictureTurn turn);
    using WindowFn = void (*)(JpegDecoder& decoder, std::uint8_t* output, std::size_t stride,
                              const PictureWindow& window);
    const char* name;
    Fn decode;
    XrgbFn decodeXrgb32;
    WindowFn decodeWindowXrgb32;
};
int fastDecoderCount();
const FastDecoder& fastDecoder(int index);

#if defined(__x86_64__)
// The fast path compiled for AVX2, BMI1 and BMI2; only for processors that report all three.
void decodeFrameFastAvx2(JpegDecoder& decoder, std::uint8_t* output);
void decodeFrameFastXrgb32Avx2(JpegDecoder& decoder, std::uint8_t* output, std::size_t stride,
                               PictureTurn turn);
void decodeWindowFastXrgb32Avx2(JpegDecoder& decoder, std::uint8_t* output, std::size_t stride,
                                const PictureWindow& window);
#endif

// Packs one row of MCUs from the row buffer (blocks Y-left, Y-right, U, V per MCU, samples in
// the first 64 bytes of each block) into 8 output rows of Y0 U Y1 V.
void packMcuRow(const JpegDecoder& decoder, std::uint8_t* output);

}  // namespace jpeg
}  // namespace korvane
