// Pass-through check, decoding (libjpeg-turbo), 4:3 crop and scaling (libyuv) of camera frames.

#include "uvc/frame_bridge.h"

#include <libyuv.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "decode/jpeg_decoder.h"

namespace korvane::uvc {

namespace {

int be16(std::span<const std::uint8_t> d, std::size_t at) {
    return d[at] << 8 | d[at + 1];
}

// YUYV at a camera's video levels (Y 16..235, U and V 16..240) to the full range a JPEG frame
// decodes to: Y (v - 16) * 255 / 219, U and V (v - 128) * 255 / 224 + 128, each as
// v' + v' * k / 65536 with k the fraction above 1 (within one level of the exact value).
constexpr int kLumaFraction = 10765;   // (255 / 219 - 1) * 65536
constexpr int kChromaFraction = 9069;  // (255 / 224 - 1) * 65536

void videoToFullRange(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i offset = _mm_set1_epi32(128 << 16 | 16);  // Y, then U or V
    const __m128i fraction = _mm_set1_epi32(kChromaFraction << 16 | kLumaFraction);
    const __m128i back = _mm_set1_epi32(128 << 16);
    auto half = [&](__m128i v) {
        const __m128i d = _mm_sub_epi16(v, offset);
        return _mm_add_epi16(_mm_add_epi16(d, _mm_mulhi_epi16(d, fraction)), back);
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i lo = half(_mm_unpacklo_epi8(v, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        const bool luma = i % 2 == 0;
        const int d = src[i] - (luma ? 16 : 128);
        // >> of a negative product rounds down, as the vector form's high half does.
        const int v = d + ((d * (luma ? kLumaFraction : kChromaFraction)) >> 16) + (luma ? 0 : 128);
        dst[i] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
}

}  // namespace

std::size_t jpegEnd(std::span<const std::uint8_t> d) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) {
        return 0;
    }
    // Entropy-coded data never holds FF D9 (an FF there is followed by 00 or a restart
    // marker), so the last one is the picture's end; a thumbnail's end comes before it.
    for (std::size_t i = d.size() - 1; i >= 3; --i) {
        if (d[i] == 0xD9 && d[i - 1] == 0xFF) {
            return i + 1;
        }
    }
    return 0;
}

bool stationTakesJpeg(std::span<const std::uint8_t> d, int width, int height) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8 || jpegEnd(d) != d.size()) {
        return false;
    }
    bool frameSeen = false;
    std::size_t pos = 2;
    while (pos + 4 <= d.size()) {
        if (d[pos] != 0xFF) {
            return false;
        }
        const int marker = d[pos + 1];
        const std::size_t length = static_cast<std::size_t>(be16(d, pos + 2));
        const std::size_t seg = pos + 4;  // the segment's bytes after its length
        if (length < 2 || pos + 2 + length > d.size()) {
            return false;
        }
        switch (marker) {
            case 0xC0: {
                if (length != 17 || d[seg] != 8 || be16(d, seg + 1) != height ||
                    be16(d, seg + 3) != width || d[seg + 5] != 3) {
                    return false;
                }
                const std::uint8_t want[3][2] = {{1, 0x21}, {2, 0x11}, {3, 0x11}};
                for (int c = 0; c < 3; ++c) {
                    if (d[seg + 6 + 3 * c] != want[c][0] || d[seg + 7 + 3 * c] != want[c][1]) {
                        return false;
                    }
                }
                frameSeen = true;
                break;
            }
            case 0xDB:
            case 0xE0:
            case 0xE1:
            case 0xFE:
                break;
            case 0xDA: {
                if (!frameSeen || length != 12 || d[seg] != 3 || d[seg + 1] != 1 ||
                    d[seg + 2] != 0x00 || d[seg + 3] != 2 || d[seg + 4] != 0x11 ||
                    d[seg + 5] != 3 || d[seg + 6] != 0x11) {
                    return false;
                }
                // The station's parser must agree, on a decoder of its own.
                JpegDecoder* decoder = nullptr;
                if (Jpeg_CreateDecoder(&decoder, 1) != 0) {
                    return false;
                }
                int w = 0;
                int h = 0;
                const bool ok =
                    Jpeg_ParseHeaders(decoder, d.data(), static_cast<std::uint32_t>(d.size()), &w,
                                      &h) == 0 &&
                    w == width && h == height;
                Jpeg_DestroyDecoder(&decoder);
                return ok;
            }
            default:
                return false;  // Huffman tables, restart interval, other frame types, EOI
        }
        pos += 2 + length;
    }
    return false;
}

StreamMode chooseStreamMode(const std::vector<FormatInfo>& formats) {
    auto offers = [&](std::uint32_t code, int w, int h) {
        for (const FormatInfo& f : formats) {
            if ((f.fourcc == code || (code == kFourccMjpeg && f.fourcc == kFourccJpeg)) &&
                std::find(f.sizes.begin(), f.sizes.end(), std::make_pair(w, h)) != f.sizes.end()) {
                return f.fourcc;
            }
        }
        return std::uint32_t{0};
    };
    for (const std::uint32_t code : {kFourccMjpeg, kFourccYuyv}) {
        if (const std::uint32_t got = offers(code, 640, 480)) {
            return {got, 640, 480};
        }
    }
    const std::pair<int, int> wide[] = {{1280, 720}, {960, 540}, {848, 480}, {640, 360}};
    for (const auto& [w, h] : wide) {
        for (const std::uint32_t code : {kFourccMjpeg, kFourccYuyv}) {
            if (const std::uint32_t got = offers(code, w, h)) {
                return {got, w, h};
            }
        }
    }
    return {};
}

FrameConverter::FrameConverter() : tj_(tjInitDecompress()) {}

FrameConverter::~FrameConverter() {
    if (tj_ != nullptr) {
        tjDestroy(static_cast<tjhandle>(tj_));
    }
}

bool FrameConverter::decodes(const Frame& frame, std::string& error) {
    auto* tj = static_cast<tjhandle>(tj_);
    int fw = 0;
    int fh = 0;
    int subsamp = 0;
    int colorspace = 0;
    if (tj == nullptr ||
        tjDecompressHeader3(tj, frame.bytes.data(), static_cast<unsigned long>(frame.bytes.size()),
                            &fw, &fh, &subsamp, &colorspace) != 0 ||
        fw <= 0 || fh <= 0 || fw > 8192 || fh > 8192) {
        error = "the camera's JPEG cannot be read";
        return false;
    }
    // Decoded at an eighth of its size: enough to meet every entropy-coded segment.
    const tjscalingfactor eighth{1, 8};
    const int sw = TJSCALED(fw, eighth);
    const int sh = TJSCALED(fh, eighth);
    check_.resize(static_cast<std::size_t>(sw) * sh * 3);
    if (tjDecompress2(tj, frame.bytes.data(), static_cast<unsigned long>(frame.bytes.size()),
                      check_.data(), sw, sw * 3, sh, TJPF_RGB, TJFLAG_STOPONWARNING) != 0) {
        error = std::string("the camera's JPEG is damaged: ") + tjGetErrorStr2(tj);
        return false;
    }
    return true;
}

bool FrameConverter::toYuy2(const Frame& frame, int w, int h, std::span<std::uint8_t> out,
                            std::string& error) {
    if (w <= 0 || h <= 0 || w % 2 != 0 ||
        out.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2) {
        error = "no room for the frame";
        return false;
    }
    int fw = frame.width;
    int fh = frame.height;
    if (frame.fourcc == kFourccYuyv) {
        if (fw <= 0 || fh <= 0 || fw % 2 != 0 ||
            frame.bytes.size() < static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 2) {
            error = "a YUYV frame shorter than its size";
            return false;
        }
        if (fw == w && fh == h) {
            // The camera's video levels (Y 16..235, U and V 16..240) to the full range a JPEG
            // frame decodes to, as the scaled path's conversion gives them.
            videoToFullRange(frame.bytes.data(), out.data(), static_cast<std::size_t>(w) * h * 2);
            return true;
        }
        argb_.resize(static_cast<std::size_t>(fw) * fh * 4);
        libyuv::YUY2ToARGB(frame.bytes.data(), fw * 2, argb_.data(), fw * 4, fw, fh);
    } else if (frame.fourcc == kFourccMjpeg || frame.fourcc == kFourccJpeg) {
        auto* tj = static_cast<tjhandle>(tj_);
        int subsamp = 0;
        int colorspace = 0;
        if (tj == nullptr ||
            tjDecompressHeader3(tj, frame.bytes.data(),
                                static_cast<unsigned long>(frame.bytes.size()), &fw, &fh, &subsamp,
                                &colorspace) != 0 ||
            fw <= 0 || fh <= 0 || fw > 8192 || fh > 8192) {
            error = std::string("the camera's JPEG cannot be read: ") +
                    (tj != nullptr ? tjGetErrorStr2(tj) : "no decoder");
            return false;
        }
        argb_.resize(static_cast<std::size_t>(fw) * fh * 4);
        // TJPF_BGRA is libyuv's ARGB in memory order (B, G, R, A).
        // A warning (data cut short, a corrupt entropy segment) means parts of the picture are
        // grey or smeared: the frame is damaged, not shown.
        if (tjDecompress2(tj, frame.bytes.data(), static_cast<unsigned long>(frame.bytes.size()),
                          argb_.data(), fw, fw * 4, fh, TJPF_BGRA,
                          TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING) != 0) {
            error = std::string("the camera's JPEG is damaged: ") + tjGetErrorStr2(tj);
            return false;
        }
    } else {
        error = "the camera's format " + fourccText(frame.fourcc) + " is not taken";
        return false;
    }
    // The centre 4:3 part of a wider (or taller) picture, scaled to w x h.
    int cw = fw;
    int ch = fh;
    if (static_cast<long>(fw) * h > static_cast<long>(fh) * w) {
        cw = static_cast<int>(static_cast<long>(fh) * w / h) & ~1;
    } else {
        ch = static_cast<int>(static_cast<long>(fw) * h / w);
    }
    const int x0 = ((fw - cw) / 2) & ~1;
    const int y0 = (fh - ch) / 2;
    const std::uint8_t* src = argb_.data() + (static_cast<std::size_t>(y0) * fw + x0) * 4;
    const std::uint8_t* argb = src;
    int stride = fw * 4;
    if (cw != w || ch != h) {
        scaled_.resize(static_cast<std::size_t>(w) * h * 4);
        libyuv::ARGBScale(src, fw * 4, cw, ch, scaled_.data(), w * 4, w, h, libyuv::kFilterBox);
        argb = scaled_.data();
        stride = w * 4;
    }
    // Full-range 4:2:2, as a JPEG frame decodes, packed as Y0 U Y1 V.
    y_.resize(static_cast<std::size_t>(w) * h);
    u_.resize(static_cast<std::size_t>(w / 2) * h);
    v_.resize(static_cast<std::size_t>(w / 2) * h);
    libyuv::ARGBToJ422(argb, stride, y_.data(), w, u_.data(), w / 2, v_.data(), w / 2, w, h);
    libyuv::I422ToYUY2(y_.data(), w, u_.data(), w / 2, v_.data(), w / 2, out.data(), w * 2, w, h);
    return true;
}

CameraFrames::CameraFrames(VideoDevice& device, StreamMode mode) : device_(device), mode_(mode) {}

CameraFrames::~CameraFrames() {
    stop();
}

void CameraFrames::stop() {
    if (streaming_) {
        device_.stopStream();
        streaming_ = false;
    }
}

void CameraFrames::stopped() {
    stop();
}

sim::FrameSource::Form CameraFrames::frame(const sim::View&, int w, int h, bool compressed,
                                           std::span<std::uint8_t> picture,
                                           std::vector<std::uint8_t>& jpeg) {
    if (!streaming_) {
        if (mode_.fourcc == 0 || !device_.startStream(mode_.fourcc, mode_.width, mode_.height)) {
            error_ =
                mode_.fourcc == 0 ? "the camera has no mode the bridge takes" : device_.lastError();
            return Form::Failed;
        }
        streaming_ = true;
    }
    // A damaged frame is skipped and the next one read, within the read's time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (!device_.readFrame(frame_)) {
            error_ = device_.lastError();
            if (!device_.present()) {
                stop();
            }
            return Form::Failed;
        }
        const Form form = formFrame(w, h, compressed, picture, jpeg);
        if (form != Form::Failed) {
            return form;
        }
        ++damaged_;
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    return Form::Failed;
}

sim::FrameSource::Form CameraFrames::formFrame(int w, int h, bool compressed,
                                               std::span<std::uint8_t> picture,
                                               std::vector<std::uint8_t>& jpeg) {
    if (frame_.bytes.empty()) {
        error_ = "the camera sent an empty frame";
        return Form::Failed;
    }
    const bool isJpeg = frame_.fourcc == kFourccMjpeg || frame_.fourcc == kFourccJpeg;
    if (isJpeg) {
        // Cut at the picture's end: what a camera pads after it is no part of the picture, and
        // a frame without an end was cut short on its way.
        const std::size_t end = jpegEnd(frame_.bytes);
        if (end == 0) {
            error_ = "the camera's JPEG frame was cut short (no end of image)";
            return Form::Failed;
        }
        frame_.bytes.resize(end);
    }
    if (compressed && isJpeg && stationTakesJpeg(frame_.bytes, w, h)) {
        // Passed through untouched, yet only when it decodes cleanly: a damaged frame the
        // station's decoder would show half grey is skipped like any other.
        if (!converter_.decodes(frame_, error_)) {
            return Form::Failed;
        }
        jpeg = frame_.bytes;
        ++passed_;
        return Form::Jpeg;
    }
    if (!converter_.toYuy2(frame_, w, h, picture, error_)) {
        return Form::Failed;
    }
    ++converted_;
    return Form::Yuy2;
}

}  // namespace korvane::uvc
