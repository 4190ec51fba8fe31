// The camera's JPEG stream: its layout, libjpeg's round trip, large tables, refused sizes.
#include "sim/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "sim/scene.h"
#include "sim/tests/jpeg_test_util.h"
#include "testsupport/reference_jpeg.h"

namespace korvane::sim {
namespace {

using testing::Segment;

std::array<std::uint8_t, 256> identityCurve() {
    std::array<std::uint8_t, 256> c{};
    for (int i = 0; i < 256; ++i) {
        c[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    return c;
}

std::vector<std::uint8_t> scene(int w, int h) {
    std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(w) * h * 2);
    View view;
    EXPECT_TRUE(renderSceneYuy2(yuy2, w, h, view, identityCurve()));
    return yuy2;
}

const Segment* find(const std::vector<Segment>& segments, std::uint8_t marker) {
    for (const auto& s : segments) {
        if (s.marker == marker) {
            return &s;
        }
    }
    return nullptr;
}

TEST(JpegEncoder, StreamHasTheCamerasLayout) {
    const auto yuy2 = scene(640, 480);
    const auto quant = testing::quantForQuality(75);
    const auto jpeg = encodeFrameJpeg(yuy2, 640, 480, quant);
    ASSERT_FALSE(jpeg.empty());

    // No Huffman-table segment and no restart interval anywhere, no application segments.
    const auto markers = testing::allMarkers(jpeg);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC4), 0);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xDD), 0);
    EXPECT_EQ(markers.front(), 0xD8);
    EXPECT_EQ(markers.back(), 0xD9);
    EXPECT_EQ(std::count_if(markers.begin(), markers.end(),
                            [](std::uint8_t m) { return m >= 0xE0 && m <= 0xEF; }),
              0);
    EXPECT_EQ(std::count_if(markers.begin(), markers.end(),
                            [](std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; }),
              0);

    const auto segments = testing::headerSegments(jpeg);
    ASSERT_FALSE(segments.empty());
    // Baseline frame, 640 × 480, components 1, 2, 3 sampled 2×1, 1×1, 1×1 with tables 0, 1, 1.
    const Segment* sof = find(segments, 0xC0);
    ASSERT_NE(sof, nullptr);
    const std::vector<std::uint8_t> expectedSof = {
        8, 480 >> 8, 480 & 0xFF, 640 >> 8, 640 & 0xFF, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
    EXPECT_EQ(sof->payload, expectedSof);
    // Scan: all three components, Huffman selectors 0x00, 0x11, 0x11, full spectral range.
    const Segment* sos = find(segments, 0xDA);
    ASSERT_NE(sos, nullptr);
    const std::vector<std::uint8_t> expectedSos = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    EXPECT_EQ(sos->payload, expectedSos);

    // The quantisation tables exactly as given, 8-bit, in zig-zag order.
    std::vector<std::uint8_t> tables;
    for (const auto& s : segments) {
        if (s.marker == 0xDB) {
            tables.insert(tables.end(), s.payload.begin(), s.payload.end());
        }
    }
    ASSERT_EQ(tables.size(), 2u * 65u);
    EXPECT_EQ(tables[0], 0x00);
    EXPECT_EQ(tables[65], 0x01);
    for (std::size_t k = 0; k < 64; ++k) {
        EXPECT_EQ(tables[1 + k], quant[k]) << "luminance " << k;
        EXPECT_EQ(tables[66 + k], quant[64 + k]) << "chrominance " << k;
    }
}

struct RoundTripCase {
    int width, height, quality;
    double minLumaPsnr, minChromaPsnr;
};

class JpegRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// libjpeg decodes the stream (it falls back on the Annex K tables the stream leaves out) to the
// picture that went in, within the error of the quantisation.
TEST_P(JpegRoundTrip, DecodesToTheSourceWithinJpegError) {
    const RoundTripCase& c = GetParam();
    const auto yuy2 = scene(c.width, c.height);
    const auto jpeg = encodeFrameJpeg(yuy2, c.width, c.height, testing::quantForQuality(c.quality));
    ASSERT_FALSE(jpeg.empty());
    const auto decoded = testsupport::referenceDecode(jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->warnings, 0);
    ASSERT_EQ(decoded->width, c.width);
    ASSERT_EQ(decoded->height, c.height);
    const auto src = testing::splitYuy2(yuy2);
    EXPECT_GE(testing::psnr(src.y, decoded->y), c.minLumaPsnr);
    EXPECT_GE(testing::psnr(src.u, decoded->cb), c.minChromaPsnr);
    EXPECT_GE(testing::psnr(src.v, decoded->cr), c.minChromaPsnr);
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndQualities, JpegRoundTrip,
    ::testing::Values(RoundTripCase{640, 480, 75, 36.0, 44.0},
                      RoundTripCase{640, 480, 100, 54.0, 58.0},
                      RoundTripCase{640, 480, 0, 31.0, 38.0},
                      // Sizes that are not whole MCUs: padding must not leak into the picture.
                      RoundTripCase{34, 21, 75, 34.0, 40.0}, RoundTripCase{2, 1, 100, 50.0, 50.0},
                      RoundTripCase{1280, 1024, 75, 37.0, 48.0}));

TEST(JpegEncoder, TablesAbove255AreClippedToBaseline) {
    const auto yuy2 = scene(64, 48);
    auto quant = testing::quantForQuality(75);
    quant[0] = 300;
    quant[64] = 8192;  // would be a zero divisor inside the encoder
    quant[65] = 65535;
    const auto jpeg = encodeFrameJpeg(yuy2, 64, 48, quant);
    ASSERT_FALSE(jpeg.empty());
    const auto segments = testing::headerSegments(jpeg);
    EXPECT_NE(find(segments, 0xC0), nullptr);
    EXPECT_EQ(find(segments, 0xC1), nullptr);
    EXPECT_EQ(find(segments, 0xC4), nullptr);
    const Segment* dqt = find(segments, 0xDB);
    ASSERT_NE(dqt, nullptr);
    ASSERT_GE(dqt->payload.size(), 2u);
    EXPECT_EQ(dqt->payload[0] >> 4, 0);  // 8-bit precision
    EXPECT_EQ(dqt->payload[1], 255);
    const auto decoded = testsupport::referenceDecode(jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64);
}

TEST(JpegEncoder, RefusesWhatCannotBeEncoded) {
    const auto quant = testing::quantForQuality(75);
    const std::vector<std::uint8_t> yuy2(66002 * 2, 128);
    struct Case {
        int width, height;
        std::size_t bytes;
    };
    for (const Case c :
         {Case{63, 48, 63 * 48 * 2}, Case{0, 48, 1000}, Case{64, 0, 1000}, Case{-2, 48, 1000},
          Case{64, 48, 64 * 48 * 2 - 1}, Case{66002, 1, 66002 * 2}}) {
        EXPECT_TRUE(
            encodeFrameJpeg(std::span(yuy2).first(c.bytes), c.width, c.height, quant).empty())
            << c.width << "x" << c.height << " from " << c.bytes << " bytes";
    }
    // The same buffers at a size that fits are fine.
    EXPECT_FALSE(encodeFrameJpeg(std::span(yuy2).first(64 * 48 * 2), 64, 48, quant).empty());
}

}  // namespace
}  // namespace korvane::sim
