#pragma once

// Helpers for the simulator's tests: libjpeg as the reference decoder, a marker walk, and the
// quantisation tables the station uploads.

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include <jpeglib.h>

#include "sim/jpeg_encoder.h"

namespace korvane::sim::testing {

// A picture decoded by libjpeg into full-resolution Y, Cb, Cr planes (chroma replicated, no
// smoothing, so each decoded chroma sample sits where the encoder took it from).
struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    int warnings = 0;
    std::vector<std::uint8_t> y, cb, cr;
};

namespace detail {
struct DecodeError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};
inline void decodeErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<DecodeError*>(cinfo->err)->jump, 1);
}
inline void decodeMessage(j_common_ptr) {}

// Kept free of objects with destructors because of the longjmp.
inline bool decodeInto(jpeg_decompress_struct& cinfo, DecodeError& err,
                       std::span<const std::uint8_t> jpeg, Decoded& out,
                       std::vector<std::uint8_t>& row) {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = decodeErrorExit;
    err.pub.output_message = decodeMessage;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_YCbCr;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    const std::size_t n = static_cast<std::size_t>(out.width) * out.height;
    out.y.resize(n);
    out.cb.resize(n);
    out.cr.resize(n);
    row.resize(static_cast<std::size_t>(out.width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::size_t base = static_cast<std::size_t>(cinfo.output_scanline) * out.width;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int x = 0; x < out.width; ++x) {
            out.y[base + x] = row[3 * x];
            out.cb[base + x] = row[3 * x + 1];
            out.cr[base + x] = row[3 * x + 2];
        }
    }
    jpeg_finish_decompress(&cinfo);
    out.warnings = static_cast<int>(err.pub.num_warnings);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
}  // namespace detail

inline Decoded decodeJpeg(std::span<const std::uint8_t> jpeg) {
    Decoded out;
    jpeg_decompress_struct cinfo{};
    detail::DecodeError err{};
    std::vector<std::uint8_t> row;
    out.ok = detail::decodeInto(cinfo, err, jpeg, out, row);
    return out;
}

// One marker segment before the entropy-coded data: the marker byte and its payload.
struct Segment {
    std::uint8_t marker = 0;
    std::vector<std::uint8_t> payload;
};

// The segments from SOI up to and including SOS; empty when the structure is broken.
inline std::vector<Segment> headerSegments(std::span<const std::uint8_t> jpeg,
                                           std::size_t* entropyStart = nullptr) {
    std::vector<Segment> out;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        return {};
    }
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF) {
            return {};
        }
        const std::size_t length = static_cast<std::size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
        if (length < 2 || pos + 2 + length > jpeg.size()) {
            return {};
        }
        Segment s;
        s.marker = jpeg[pos + 1];
        s.payload.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                         jpeg.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
        out.push_back(std::move(s));
        pos += 2 + length;
        if (out.back().marker == 0xDA) {
            if (entropyStart != nullptr) {
                *entropyStart = pos;
            }
            return out;
        }
    }
    return {};
}

// Every marker in the stream (0xFF followed by neither 0x00 nor 0xFF), in order.
inline std::vector<std::uint8_t> allMarkers(std::span<const std::uint8_t> jpeg) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] != 0x00 && jpeg[i + 1] != 0xFF) {
            out.push_back(jpeg[i + 1]);
        }
    }
    return out;
}

// The tables the station uploads for JPEG quality q: Annex K doubled, scaled by (100 − q) / 100,
// at least 1.
inline std::array<std::uint16_t, 128> quantForQuality(int q) {
    std::array<std::uint16_t, 128> t{};
    for (std::size_t k = 0; k < 128; ++k) {
        const int v = 2 * kAnnexKQuantZigzag[k] * (100 - q) / 100;
        t[k] = static_cast<std::uint16_t>(v < 1 ? 1 : v);
    }
    return t;
}

// Peak signal-to-noise ratio of two equally long 8-bit planes, in dB.
inline double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Splits YUY2 into full-resolution planes (chroma replicated over the pair).
struct Planes {
    std::vector<std::uint8_t> y, u, v;
};
inline Planes splitYuy2(std::span<const std::uint8_t> yuy2) {
    Planes p;
    const std::size_t n = yuy2.size() / 2;
    p.y.resize(n);
    p.u.resize(n);
    p.v.resize(n);
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        p.y[i] = yuy2[2 * i];
        p.y[i + 1] = yuy2[2 * i + 2];
        p.u[i] = p.u[i + 1] = yuy2[2 * i + 1];
        p.v[i] = p.v[i + 1] = yuy2[2 * i + 3];
    }
    return p;
}

}  // namespace korvane::sim::testing
