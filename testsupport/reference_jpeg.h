// libjpeg-turbo's decode of a JPEG picture: the reference the station's decoder and the simulated
// camera's encoder are held to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvane::testsupport {

// A picture as libjpeg-turbo decodes it with its accurate integer inverse DCT: Y, Cb and Cr at
// full resolution, rows top-down, chroma repeated over the pixels it covers without smoothing
// (so each decoded chroma sample sits where the encoder took it from).
struct ReferencePicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, cb, cr;
    long warnings = 0;  // libjpeg-turbo's complaints about corrupt data
};

// Nothing when libjpeg-turbo refuses the data.
std::optional<ReferencePicture> referenceDecode(std::span<const std::uint8_t> jpeg);

// The same decode packed as YUY2 (Y0 U Y1 V, `height` rows of width × 2 bytes; the last column
// of an odd width stays zero), for frames sampled as the camera samples them (luma 2 × 1, chroma
// 1 × 1, three components). Nothing for any other frame or when libjpeg-turbo refuses it.
struct ReferenceYuy2 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> yuy2;
    long warnings = 0;
};
std::optional<ReferenceYuy2> referenceDecodeYuy2(std::span<const std::uint8_t> jpeg);

}  // namespace korvane::testsupport
