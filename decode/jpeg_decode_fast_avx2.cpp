// The fast decoding path compiled for processors with AVX2, BMI1 and BMI2 (this file alone is
// compiled with -mavx2 -mbmi -mbmi2, and decodeFrameFast calls it only when the processor
// reports all three). The vector code is the same SSE2 code in VEX encoding, except that the
// 32-bit picture's colours are computed sixteen pixels at a time; what the build gains is mainly
// the shifts by a register count without flags (shlx, shrx).

#include <algorithm>
#include <cstring>

#include "decode/idct.h"
#include "decode/jpeg_decoder_internal.h"
#include "decode/jpeg_tables.h"
#include "decode/pixel_convert_kernels.h"

#include <immintrin.h>

namespace korvane::jpeg {

namespace {

#include "decode/jpeg_decode_fast.inl"

}  // namespace

void decodeFrameFastAvx2(JpegDecoder& d, std::uint8_t* output) {
    decodeFrameFastBody(d, output);
}

void decodeFrameFastXrgb32Avx2(JpegDecoder& d, std::uint8_t* output, std::size_t stride,
                               PictureTurn turn) {
    decodeFrameFastXrgbBody(d, output, stride, turn);
}

void decodeWindowFastXrgb32Avx2(JpegDecoder& d, std::uint8_t* output, std::size_t stride,
                                const PictureWindow& window) {
    decodeWindowFastXrgbBody(d, output, stride, window);
}

}  // namespace korvane::jpeg
