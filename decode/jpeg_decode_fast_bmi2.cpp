// The fast decoding path compiled for processors with BMI2 (this file alone is compiled with
// -mbmi2, and decodeFrameFast calls it only when the processor reports BMI2).

#include <cstring>

#include "decode/idct.h"
#include "decode/jpeg_decoder_internal.h"
#include "decode/jpeg_tables.h"

#include <emmintrin.h>

namespace korvane::jpeg {

namespace {

#include "decode/jpeg_decode_fast.inl"

}  // namespace

void decodeFrameFastBmi2(JpegDecoder& d, std::uint8_t* output) {
    decodeFrameFastBody(d, output);
}

}  // namespace korvane::jpeg
