// Tests of the still's file bytes: the JPEG quality mapping and the encoders' output.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "capture/still_files.h"
#include "capture/still_image.h"
#include "capture/tests/still_test_pictures.h"

namespace korvane::capture {
namespace {

// Checks the bytes that encodeJpeg and encodeBmp make from a still, and the helpers that derive
// quality and resolution. A JPEG is read back through decode, and psnr then measures how far its
// pixels are from the still's own; a BMP is not decoded but compared field by field and pixel by
// pixel. This reader takes the BMP's little-endian fields, its neighbour the JPEG's big-endian
// ones, and neither checks the offset against the size.
std::uint32_t u32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (std::uint32_t(f[at + 3]) << 24);
}
int u16be(const std::vector<std::uint8_t>& f, std::size_t at) {
    return (f[at] << 8) | f[at + 1];
}

// A still made from the portrait frame as a capture loads it, trimmed to the default crop.
StillImage portraitStill(std::int32_t ppm = 3782) {
    const std::vector<std::uint8_t> frame = testing::portraitFrame();
    StillImage still;
    // Expectations are used because GoogleTest's fatal assertions can only stand in functions
    // returning void.
    EXPECT_TRUE(still.load({640, 480, 24, ppm, ppm}, frame.data(), frame.size()));
    // The crop is centred: (640 - 624) / 2 = 8 columns and (480 - 468) / 2 = 6 rows go on each
    // side.
    EXPECT_TRUE(still.trim(8, 6, 624, 468));
    return still;
}

// Empty pixels mean that decoding failed, and a subsampling of -1 that not even the header was
// read.
struct Decoded {
    int width = 0, height = 0, subsampling = -1;
    std::vector<std::uint8_t> bgr;
};

Decoded decode(const std::vector<std::uint8_t>& jpeg) {
    Decoded d;
    tjhandle h = tjInitDecompress();
    int colourspace = 0;
    if (tjDecompressHeader3(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &d.width,
                            &d.height, &d.subsampling, &colourspace) == 0) {
        d.bgr.resize(static_cast<std::size_t>(d.width) * d.height * 3);
        // The pitch of 0 asks for rows without padding. At 624 pixels a row has 1872 bytes, a
        // multiple of four, so the still's rows need no padding either and the two buffers line up
        // byte for byte.
        if (tjDecompress2(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), d.bgr.data(),
                          d.width, 0, d.height, TJPF_BGR, TJFLAG_ACCURATEDCT) != 0) {
            d.bgr.clear();
        }
    }
    tjDestroy(h);
    return d;
}

// Peak signal-to-noise ratio in decibels, 10 · log10(255² / mean squared error). The 38 dB asked
// for below allows a mean squared error of about 10.3, roughly 3 levels per byte. The still must
// hold at least as many bytes as the decoded picture, which must not be empty.
double psnr(const StillImage& still, const std::vector<std::uint8_t>& bgr) {
    double sum = 0;
    for (std::size_t i = 0; i < bgr.size(); ++i) {
        const double d = double(still.bytes()[i]) - bgr[i];
        sum += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 / (sum / double(bgr.size())));
}

TEST(StillFiles, CompressionFactorMapsOntoAFallingQuality) {
    struct Case {
        int factor, quality;
    };
    // Small and negative factors are held at 100, and from 255 upwards the quality stays at 1.
    for (const Case c :
         {Case{2, 100}, Case{3, 100}, Case{4, 100}, Case{5, 99}, Case{10, 92}, Case{20, 79},
          Case{21, 79}, Case{100, 52}, Case{255, 1}, Case{256, 1}, Case{-5, 100}}) {
        EXPECT_EQ(jpegQualityForFactor(c.factor), c.quality) << c.factor;
    }
    for (int f = -10; f < 400; ++f) {
        EXPECT_LE(jpegQualityForFactor(f + 1), jpegQualityForFactor(f)) << f;
        EXPECT_GE(jpegQualityForFactor(f), 1);
        EXPECT_LE(jpegQualityForFactor(f), 100);
    }
}

TEST(StillFiles, ResolutionInDotsPerInchComesBackFromTheFrameHeader) {
    // The header holds dpi × 39.4 truncated.
    for (int dpi : {72, 96, 120, 150, 300, 600, 1}) {
        // 96 × 39.4 = 3782.4 is stored as 3782, and 3782 / 39.4 is about 95.99; the result must be
        // rounded, as truncating would give 95.
        EXPECT_EQ(dotsPerInch(static_cast<std::int32_t>(dpi * 39.4)), dpi) << dpi;
    }
    EXPECT_EQ(dotsPerInch(3780), 96);  // 96 dpi as 96 / 0.0254, rounded
    EXPECT_EQ(dotsPerInch(0), 0);
    EXPECT_EQ(dotsPerInch(-3782), 0);
}

TEST(StillFiles, JpegIsAFullColourJfifWithTheStillsSizeDensityAndPicture) {
    const StillImage still = portraitStill(4728);  // 120 dpi
    std::vector<std::uint8_t> jpeg;
    std::string error;
    ASSERT_TRUE(encodeJpeg(still, 10, jpeg, &error)) << error;
    // SOI, then the JFIF APP0 segment with the density in dots per inch.
    ASSERT_GT(jpeg.size(), 20u);
    EXPECT_EQ(u16be(jpeg, 0), 0xFFD8);
    EXPECT_EQ(u16be(jpeg, 2), 0xFFE0);
    // The length is given explicitly so that the zero byte ending the identifier is compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&jpeg[6]), 5), std::string("JFIF\0", 5));
    EXPECT_EQ(jpeg[13], 1);  // dots per inch
    EXPECT_EQ(u16be(jpeg, 14), 120);
    EXPECT_EQ(u16be(jpeg, 16), 120);

    const Decoded d = decode(jpeg);
    EXPECT_EQ(d.width, 624);
    EXPECT_EQ(d.height, 468);
    EXPECT_EQ(d.subsampling, TJSAMP_444);
    ASSERT_EQ(d.bgr.size(), still.bytes().size());
    EXPECT_GT(psnr(still, d.bgr), 38.0);  // the default factor keeps the picture faithfully
    // Upright: the bright face is in the middle, the top row is the dark ground's top.
    const std::size_t middle = (234 * 624 + 312) * 3;
    // Pixels are stored blue, green, red, so an offset of 2 reads red: here at row 234, column
    // 312, and below at the top left corner.
    EXPECT_GT(d.bgr[middle + 2], 180);
    EXPECT_LT(d.bgr[2], 120);
}

TEST(StillFiles, ALargerFactorGivesASmallerFile) {
    const StillImage still = portraitStill();
    // Starts at the largest value so that the first file passes the comparison.
    std::size_t last = SIZE_MAX;
    for (int factor : {2, 10, 30, 100, 255}) {
        std::vector<std::uint8_t> jpeg;
        ASSERT_TRUE(encodeJpeg(still, factor, jpeg));
        EXPECT_LT(jpeg.size(), last) << factor;
        last = jpeg.size();
        EXPECT_FALSE(decode(jpeg).bgr.empty()) << factor;
    }
}

TEST(StillFiles, AnEmptyStillIsNotEncoded) {
    // Filled beforehand, so that finding it empty shows a failed encode leaves no old bytes
    // behind.
    std::vector<std::uint8_t> jpeg{1, 2, 3};
    std::string error;
    EXPECT_FALSE(encodeJpeg(StillImage{}, 10, jpeg, &error));
    EXPECT_TRUE(jpeg.empty());
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(encodeBmp(StillImage{}).empty());
}

TEST(StillFiles, BmpKeepsTheBottomRowFirstAndTheHeadersResolution) {
    const StillImage still = testing::coordinateStill(5, 3, 3782, 4728);
    const std::vector<std::uint8_t> bmp = encodeBmp(still);
    // 54 bytes of headers, then three rows: 5 × 3 = 15 bytes, padded to 16.
    ASSERT_EQ(bmp.size(), 54u + 3 * 16);
    EXPECT_EQ(u32(bmp, 18), 5u);
    EXPECT_EQ(u32(bmp, 22), 3u);  // positive: bottom-up
    EXPECT_EQ(u32(bmp, 38), 3782u);
    EXPECT_EQ(u32(bmp, 42), 4728u);
    // The first stored row is the picture's bottom row (still row 2).
    for (int c = 0; c < 5; ++c) {
        const std::size_t at = 54 + static_cast<std::size_t>(c) * 3;
        EXPECT_EQ(makeColour(bmp[at + 2], bmp[at + 1], bmp[at]), still.pixel(2, c)) << c;
        // The third stored row, at 54 + 2 × 16 = 86, is the picture's top row.
        const std::size_t top = 54 + 2 * 16 + static_cast<std::size_t>(c) * 3;
        EXPECT_EQ(makeColour(bmp[top + 2], bmp[top + 1], bmp[top]), still.pixel(0, c)) << c;
    }
}

}  // namespace
}  // namespace korvane::capture
