// libjpeg-turbo's reference decode, checked against pictures encoded here with libjpeg-turbo.
#include "testsupport/reference_jpeg.h"

#include <gtest/gtest.h>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <cstdint>
#include <vector>

namespace korvane::testsupport {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture whose luma ramps across and whose chroma changes at every pixel pair, encoded at
// quality 100 from YCbCr with luma sampled `hLuma` × 1 against chroma 1 × 1.
Bytes encode(int width, int height, int hLuma) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The standard error manager ends the process on a fatal error, so this helper suits only
    // input that libjpeg accepts.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output itself. `out` and `size` are
    // final only after jpeg_finish_compress, and the caller releases the buffer with free.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    // The defaults depend on in_color_space, so that is set first. This call and
    // jpeg_set_colorspace both reset the sampling factors, so the luma factors must be written
    // after them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.comp_info[0].h_samp_factor = hLuma;
    cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) {
            // At width 32 luma runs from 40 at x = 0 to 195 at x = 31. Cb is 170 for x = 0 and 1,
            // then 90 for 2 and 3; being equal within a pair, it loses nothing when chroma is
            // halved across.
            row[3 * x] = static_cast<JSAMPLE>(40 + 160 * x / width);
            row[3 * x + 1] = static_cast<JSAMPLE>((x / 2) % 2 ? 90 : 170);
            row[3 * x + 2] = static_cast<JSAMPLE>(60 + cinfo.next_scanline * 4);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes jpeg(out, out + size);
    std::free(out);
    return jpeg;
}

TEST(ReferenceJpeg, DecodesFullResolutionPlanesWithChromaRepeated) {
    const Bytes jpeg = encode(32, 16, 2);
    const auto picture = referenceDecode(jpeg);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 32);
    EXPECT_EQ(picture->height, 16);
    EXPECT_EQ(picture->warnings, 0);
    for (int r = 0; r < 16; ++r) {
        for (int x = 0; x < 32; ++x) {
            const std::size_t at = static_cast<std::size_t>(r) * 32 + x;
            // The tolerance of 3 absorbs the rounding of the transform and quantisation, which
            // remains even at quality 100.
            EXPECT_NEAR(picture->y[at], 40 + 160 * x / 32, 3) << x << "," << r;
            EXPECT_NEAR(picture->cb[at], (x / 2) % 2 ? 90 : 170, 3) << x << "," << r;
            EXPECT_NEAR(picture->cr[at], 60 + r * 4, 3) << x << "," << r;
            if (x % 2 == 1) {  // one chroma sample for the pair, not smoothed into its neighbours
                // Exact, because both pixels are copies of one sample. Smoothing would pull a 90
                // beside a 170 to about 110, three quarters of one and a quarter of the other.
                EXPECT_EQ(picture->cb[at], picture->cb[at - 1]);
                EXPECT_EQ(picture->cr[at], picture->cr[at - 1]);
            }
        }
    }
}

TEST(ReferenceJpeg, PacksTheCamerasSamplingAsYuy2) {
    // An even and an odd width: 31 has 15 whole pairs and one column left over.
    for (const int width : {32, 31}) {
        const Bytes jpeg = encode(width, 8, 2);
        const auto planes = referenceDecode(jpeg);
        const auto packed = referenceDecodeYuy2(jpeg);
        ASSERT_TRUE(planes && packed);
        ASSERT_EQ(packed->yuy2.size(), static_cast<std::size_t>(width) * 8 * 2);
        for (std::size_t r = 0; r < 8; ++r) {
            const std::uint8_t* row = packed->yuy2.data() + r * width * 2;
            const std::size_t at = r * width;
            for (int j = 0; j < width / 2; ++j) {
                // No tolerance here: both results come from the same decode of the same bytes, so
                // only the packing can differ.
                EXPECT_EQ(row[4 * j], planes->y[at + 2 * j]);
                EXPECT_EQ(row[4 * j + 1], planes->cb[at + 2 * j]);
                EXPECT_EQ(row[4 * j + 2], planes->y[at + 2 * j + 1]);
                EXPECT_EQ(row[4 * j + 3], planes->cr[at + 2 * j]);
            }
            if (width % 2 == 1) {
                EXPECT_EQ(row[2 * width - 2], 0);
                EXPECT_EQ(row[2 * width - 1], 0);
            }
        }
    }
    // Chroma at full resolution is not the camera's sampling.
    const Bytes full = encode(16, 8, 1);
    // The plane decode accepts this frame, which shows that the YUY2 refusal comes from the
    // sampling and not from broken data.
    EXPECT_TRUE(referenceDecode(full));
    EXPECT_FALSE(referenceDecodeYuy2(full));
}

TEST(ReferenceJpeg, CountsCorruptionAndRefusesWhatIsNoJpeg) {
    Bytes cut = encode(64, 64, 2);
    // The cut falls in the coded data, so the header still reads. When the input runs out
    // libjpeg-turbo supplies an end marker and completes the picture, with warnings instead of a
    // fatal error.
    cut.resize(cut.size() / 2);
    const auto partial = referenceDecode(cut);
    ASSERT_TRUE(partial);
    EXPECT_GT(partial->warnings, 0);
    Bytes noEnd = encode(16, 8, 2);
    // All the picture data is present here, so the warning may come as late as
    // jpeg_finish_decompress; counting before that call could miss it.
    noEnd.resize(noEnd.size() - 2);  // without its end-of-image marker
    const auto unterminated = referenceDecode(noEnd);
    ASSERT_TRUE(unterminated);
    EXPECT_GT(unterminated->warnings, 0);

    // Three different refusals: no input at all, a start and end marker with no image between
    // them, and data that lacks the start marker.
    EXPECT_FALSE(referenceDecode(Bytes{}));
    EXPECT_FALSE(referenceDecode(Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_FALSE(referenceDecode(Bytes(100, 0x42)));
}

}  // namespace
}  // namespace korvane::testsupport
