// libFuzzer target for the camera-stream JPEG decoder: header parsing and decoding of arbitrary
// bytes. Both decoding paths run on every input that parses, each on its own decoder, and must
// agree byte for byte; the sanitizers catch any access outside the buffers. The frame is then
// decoded a second time on the same decoder, which must give the same bytes again, and into the
// display's 32-bit picture, upright and turned, by both paths, which must agree too.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/jpeg_decoder.h"
#include "decode/jpeg_decoder_reference.h"

namespace {

// Frames up to this many pixels are decoded; larger ones (up to 2560 × 1920 from a few bytes)
// are only parsed, to keep the fuzzer fast. The decoding loops do not depend on the height.
constexpr long kMaxDecodedPixels = 1L << 18;

struct Decoder {
    korvane::JpegDecoder* d = nullptr;
    Decoder() {
        if (korvane::Jpeg_CreateDecoder(&d, 1) != 0) {
            std::abort();
        }
    }
    ~Decoder() { korvane::Jpeg_DestroyDecoder(&d); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    const auto length = static_cast<std::uint32_t>(size);
    Decoder fast, reference;
    int w = 0, h = 0, wr = 0, hr = 0;
    const int parsed = korvane::Jpeg_ParseHeaders(fast.d, data, length, &w, &h);
    const int parsedReference = korvane::Jpeg_ParseHeaders(reference.d, data, length, &wr, &hr);
    if (parsed != parsedReference || (parsed == 0 && (w != wr || h != hr))) {
        std::abort();
    }
    if (parsed != 0) {
        std::uint8_t out[16];
        if (korvane::Jpeg_DecodeFrame(fast.d, out) != 1) {
            std::abort();  // nothing to decode after a refused frame
        }
        return 0;
    }
    if (w <= 0 || h <= 0 || static_cast<long>(w) * h > kMaxDecodedPixels) {
        return 0;
    }
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2;
    std::vector<std::uint8_t> a(bytes, 0x5A), b(bytes, 0x5A), again(bytes, 0x5A);
    if (korvane::Jpeg_DecodeFrame(fast.d, a.data()) != 0 ||
        korvane::Jpeg_DecodeFrameReference(reference.d, b.data()) != 0 || a != b) {
        std::abort();
    }
    if (korvane::Jpeg_ParseHeaders(fast.d, data, length, &w, &h) != 0 ||
        korvane::Jpeg_DecodeFrame(fast.d, again.data()) != 0 || again != a) {
        std::abort();
    }
    // Exactly the picture's bytes, so that the sanitizers see a write past it.
    const std::size_t pictureBytes = bytes * 2;
    for (const auto turn : {korvane::PictureTurn::kUpright, korvane::PictureTurn::kClockwise,
                            korvane::PictureTurn::kCounterClockwise}) {
        const auto stride = static_cast<std::size_t>(korvane::turnedWidth(turn, w, h)) * 4;
        std::vector<std::uint8_t> picture(pictureBytes, 0x5A), expected(pictureBytes, 0x5A);
        if (korvane::Jpeg_DecodeFrameXrgb32(fast.d, picture.data(), stride, turn) != 0 ||
            korvane::Jpeg_DecodeFrameXrgb32Reference(reference.d, expected.data(), stride, turn) !=
                0 ||
            picture != expected) {
            std::abort();
        }
    }
    return 0;
}
