// The fast decoding path for any processor, and the choice between it and the AVX2 build.

#include <algorithm>
#include <cstring>

#include "decode/idct.h"
#include "decode/jpeg_decoder_internal.h"
#include "decode/jpeg_tables.h"
#include "decode/pixel_convert_kernels.h"
#include "platform/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane::jpeg {

namespace {

#include "decode/jpeg_decode_fast.inl"

// These bodies come from the .inl included above, so they are compiled with this file's own flags;
// the AVX2 file includes the same source under its own.
constexpr FastDecoder kPortable{"portable", decodeFrameFastBody, decodeFrameFastXrgbBody,
                                decodeWindowFastXrgbBody};
#if defined(__x86_64__)
constexpr FastDecoder kAvx2{"avx2", decodeFrameFastAvx2, decodeFrameFastXrgb32Avx2,
                            decodeWindowFastXrgb32Avx2};
#endif

}  // namespace

// Built on the first call and shared from then on; it refers to the static tables by pointer.
const FastTables& fastTables() {
    static const FastTables tables{{kDcStepTables[0].data(), kDcStepTables[1].data()},
                                   {kAcStepTables[0].data(), kAcStepTables[1].data()},
                                   {kAcLongTables[0].data(), kAcLongTables[1].data()},
                                   kNaturalOrder.data()};
    return tables;
}

// The last index, count - 1, is the decoder that the functions below choose.
int fastDecoderCount() {
#if defined(__x86_64__)
    return platform::cpuHasAvx2Bmi2() ? 2 : 1;
#else
    return 1;
#endif
}

const FastDecoder& fastDecoder(int index) {
#if defined(__x86_64__)
    // The processor is checked again here, so index 1 without AVX2 and BMI2 falls back to the
    // portable decoder, as does any other index.
    if (index == 1 && platform::cpuHasAvx2Bmi2()) {
        return kAvx2;
    }
#endif
    (void)index;
    return kPortable;
}

void decodeFrameFast(JpegDecoder& d, std::uint8_t* output) {
    // The static is initialised once, on the first call, so later frames skip the processor check.
    static const FastDecoder::Fn chosen = fastDecoder(fastDecoderCount() - 1).decode;
    chosen(d, output);
}

void decodeFrameFastXrgb32(JpegDecoder& d, std::uint8_t* output, std::size_t stride,
                           PictureTurn turn) {
    static const FastDecoder::XrgbFn chosen = fastDecoder(fastDecoderCount() - 1).decodeXrgb32;
    chosen(d, output, stride, turn);
}

void decodeWindowFastXrgb32(JpegDecoder& d, std::uint8_t* output, std::size_t stride,
                            const PictureWindow& window) {
    // Each entry point keeps its own pointer, but all three take it from the same decoder index.
    static const FastDecoder::WindowFn chosen =
        fastDecoder(fastDecoderCount() - 1).decodeWindowXrgb32;
    chosen(d, output, stride, window);
}

}  // namespace korvane::jpeg
