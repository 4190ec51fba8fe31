#pragma once

// Runs frames through the decoder for the tests: a decoder that lives as long as the harness,
// output buffers sized from the reported geometry with guard bytes behind them.

#include <cstdint>
#include <optional>
#include <vector>

#include "decode/jpeg_decoder.h"
#include "decode/jpeg_decoder_reference.h"
#include "testsupport/decode_testkit/jpeg_testkit.h"

namespace korvane::testing {

using testkit::Bytes;

struct Decoded {
    int width = 0;
    int height = 0;
    Bytes yuy2;  // width × height × 2, lines not produced keep kUntouched
    bool guardIntact = true;
};

class DecoderHarness {
  public:
    static constexpr std::uint8_t kUntouched = 0xA5;
    static constexpr std::size_t kGuard = 256;

    enum class Path { Fast, Reference };

    DecoderHarness() { Jpeg_CreateDecoder(&decoder_, 1); }
    ~DecoderHarness() { Jpeg_DestroyDecoder(&decoder_); }
    DecoderHarness(const DecoderHarness&) = delete;
    DecoderHarness& operator=(const DecoderHarness&) = delete;

    JpegDecoder* get() const { return decoder_; }

    // Parses and decodes; nullopt when the parse refuses the frame.
    std::optional<Decoded> decode(const Bytes& frame, Path path = Path::Fast) {
        Decoded out;
        if (Jpeg_ParseHeaders(decoder_, frame.data(), static_cast<std::uint32_t>(frame.size()),
                              &out.width, &out.height) != 0) {
            return std::nullopt;
        }
        const std::size_t size = static_cast<std::size_t>(out.width) * out.height * 2;
        Bytes buffer(size + kGuard, kUntouched);
        const int result = path == Path::Fast ? Jpeg_DecodeFrame(decoder_, buffer.data())
                                              : Jpeg_DecodeFrameReference(decoder_, buffer.data());
        if (result != 0) {
            return std::nullopt;
        }
        for (std::size_t i = size; i < buffer.size(); ++i) {
            out.guardIntact = out.guardIntact && buffer[i] == kUntouched;
        }
        buffer.resize(size);
        out.yuy2 = std::move(buffer);
        return out;
    }

  private:
    JpegDecoder* decoder_ = nullptr;
};

// Decodes with a fresh decoder.
inline std::optional<Decoded> decodeFresh(const Bytes& frame,
                                          DecoderHarness::Path path = DecoderHarness::Path::Fast) {
    DecoderHarness harness;
    return harness.decode(frame, path);
}

// The first `lines` lines of a YUY2 picture of the given width.
inline Bytes firstLines(const Bytes& yuy2, int width, int lines) {
    return Bytes(yuy2.begin(), yuy2.begin() + static_cast<std::ptrdiff_t>(width) * 2 * lines);
}

}  // namespace korvane::testing
