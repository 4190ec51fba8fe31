#pragma once

// Test support for the decoder (tests, benchmarks, fuzz corpus): synthetic pictures, frames
// encoded with libjpeg-turbo the way the camera encodes them, and small edits of a frame's header
// segments. The reference decode is testsupport/reference_jpeg.h. Not part of the station.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvane::testkit {

using Bytes = std::vector<std::uint8_t>;
using QuantTable = std::array<std::uint16_t, 64>;  // natural (row-major) order

// A picture as YUY2 (Y0 U Y1 V), rows top-down, width even.
struct Yuy2Image {
    int width = 0;
    int height = 0;
    Bytes data;
};

enum class Scene {
    Flat,      // one colour: blocks without AC coefficients
    Gradient,  // smooth ramps in luma and chroma
    Edges,     // hard-edged bars, checks and saturated colour steps
    Noise,     // random samples: the largest coefficients, many 0xFF bytes
    Portrait,  // head and shoulders before a backdrop with a height chart
    Detailed,  // the portrait with fine cloth-like texture and strong sensor noise (addDetail)
};

const char* sceneName(Scene scene);

Yuy2Image makeScene(Scene scene, int width, int height, std::uint32_t seed = 1);

// Lays fine texture (a woven pattern of 2 to 5 pixel periods) and sensor noise over a YUY2 picture
// (width × height, stride 2 × width), as a detailed subject under a noisy sensor shows: two to
// three times the compressed size of a smooth scene at the same quality. Deterministic for a seed.
void addDetail(Bytes& yuy2, int width, int height, std::uint32_t seed = 1);

struct EncodeOptions {
    int quality = 75;  // libjpeg-turbo's scaling of the Annex K tables
    // Explicit tables (natural order) instead of `quality`: luminance, chrominance.
    std::optional<QuantTable> lumaTable;
    std::optional<QuantTable> chromaTable;
    // Limit table values to 1..255 (8-bit tables); otherwise up to 32767.
    bool forceBaseline = true;
    // Code the chroma components with the luminance Huffman tables (scan table bytes 0x00).
    bool chromaUsesLuminanceTables = false;
};

// Encodes as the camera does: baseline, three components with ids 1, 2, 3 sampled 2×1, 1×1,
// 1×1, the Annex K Huffman tables without a Huffman-table segment, no restart interval, islow
// forward DCT. A frame whose tables need 16 bits is still marked baseline (SOF0). Empty on error.
Bytes encodeYuy2(const Yuy2Image& image, const EncodeOptions& options = {});

// Header segments from start of image up to and including the scan header.
struct SegmentInfo {
    std::size_t offset;  // of the marker
    unsigned marker;     // 0xFFxx
    std::size_t length;  // the segment's length field
};
std::vector<SegmentInfo> listSegments(const Bytes& jpeg);

// Offset of the first entropy-coded byte (after the scan header), 0 when there is none.
std::size_t entropyOffset(const Bytes& jpeg);

// Inserts a segment with `payload` right after the start-of-image marker.
Bytes insertSegment(const Bytes& jpeg, unsigned marker, const Bytes& payload);

// Inserts raw bytes at `offset`.
Bytes insertBytes(const Bytes& jpeg, std::size_t offset, const Bytes& bytes);

// Rewrites the quantisation tables: all tables of the frame in one DQT segment of the given
// precision (0 = 8-bit, 1 = 16-bit), where the first one stood; `replace` gives new values for
// table numbers 0 and 1. An SOF1 frame header becomes SOF0.
Bytes rewriteQuantTables(const Bytes& jpeg, int precision,
                         const std::optional<std::array<QuantTable, 2>>& replace = std::nullopt);

// The quantisation tables of the frame, natural order (tables 0 and 1).
std::array<QuantTable, 2> readQuantTables(const Bytes& jpeg);

}  // namespace korvane::testkit
