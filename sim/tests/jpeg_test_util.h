#pragma once

// Helpers for the simulator's tests: a marker walk, the quantisation tables the station uploads,
// and comparisons of pictures. The reference decoder is testsupport/reference_jpeg.h.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/jpeg_encoder.h"

namespace korvane::sim::testing {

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
