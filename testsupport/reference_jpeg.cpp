// libjpeg-turbo's decode of a JPEG picture, the reference for the tests.
#include "testsupport/reference_jpeg.h"

#include "testsupport/quiet_jpeg_errors.h"

namespace korvane::testsupport {

namespace {

// Everything with a destructor lives outside, so that the longjmp of an error skips none.
// `twoByOne` receives whether the frame is sampled as the camera samples it.
bool decode(std::span<const std::uint8_t> jpeg, ReferencePicture& out, std::vector<JSAMPLE>& row,
            bool& twoByOne) {
    jpeg_decompress_struct cinfo{};
    QuietJpegErrors err{};
    cinfo.err = quietJpegErrors(err);
    // setjmp gives 0 here and 1 when the error manager jumps back, so each libjpeg failure below
    // ends in this branch. It has to stand before jpeg_create_decompress, since that call can
    // already fail; the zeroed cinfo lets jpeg_destroy_decompress run even then.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Component data exists only once the header is read, and the count is tested first so that
    // entries 1 and 2 are looked at only in a frame that has them.
    twoByOne = cinfo.num_components == 3 && cinfo.comp_info[0].h_samp_factor == 2 &&
               cinfo.comp_info[0].v_samp_factor == 1 && cinfo.comp_info[1].h_samp_factor == 1 &&
               cinfo.comp_info[1].v_samp_factor == 1 && cinfo.comp_info[2].h_samp_factor == 1 &&
               cinfo.comp_info[2].v_samp_factor == 1;
    // jpeg_read_header fills in default decoding parameters and jpeg_start_decompress acts on
    // them, so these three settings must sit between the two calls.
    cinfo.out_color_space = JCS_YCbCr;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    // The output size and component count are final only after jpeg_start_decompress; the planes
    // and the row buffer are sized from them.
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    const std::size_t n =
        static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    out.y.assign(n, 0);
    out.cb.assign(n, 0);
    out.cr.assign(n, 0);
    row.resize(static_cast<std::size_t>(out.width) * cinfo.output_components);
    const std::size_t step = static_cast<std::size_t>(cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline: at width
        // 32, scanline 3 is stored from index 96.
        const std::size_t base = static_cast<std::size_t>(cinfo.output_scanline) * out.width;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (std::size_t x = 0; x < static_cast<std::size_t>(out.width); ++x) {
            out.y[base + x] = row[step * x];
            if (step == 3) {
                out.cb[base + x] = row[step * x + 1];
                out.cr[base + x] = row[step * x + 2];
            } else {
                out.cb[base + x] = out.cr[base + x] = 128;  // a grey picture has no colour
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    // Read after jpeg_finish_decompress, which reads on to the end of the image and can still add
    // warnings.
    out.warnings = err.base.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

std::optional<ReferencePicture> referenceDecode(std::span<const std::uint8_t> jpeg) {
    ReferencePicture out;
    std::vector<JSAMPLE> row;
    bool twoByOne = false;
    // A failed decode may leave the planes partly filled, so they are dropped; a decode with mere
    // warnings counts as a success.
    if (!decode(jpeg, out, row, twoByOne)) {
        return std::nullopt;
    }
    return out;
}

std::optional<ReferenceYuy2> referenceDecodeYuy2(std::span<const std::uint8_t> jpeg) {
    ReferencePicture picture;
    std::vector<JSAMPLE> row;
    bool twoByOne = false;
    if (!decode(jpeg, picture, row, twoByOne) || !twoByOne) {
        return std::nullopt;
    }
    ReferenceYuy2 out;
    out.width = picture.width;
    out.height = picture.height;
    out.warnings = picture.warnings;
    const auto width = static_cast<std::size_t>(picture.width);
    // The zero fill is what an odd width relies on: at width 31 the loop writes 15 pairs, bytes 0
    // to 59 of a row, and leaves 60 and 61 alone.
    out.yuy2.assign(width * static_cast<std::size_t>(picture.height) * 2, 0);
    for (std::size_t r = 0; r < static_cast<std::size_t>(picture.height); ++r) {
        std::uint8_t* dst = out.yuy2.data() + r * width * 2;
        const std::size_t at = r * width;
        // Each chroma sample covers a pixel pair; the left pixel of the pair carries it.
        for (std::size_t j = 0; j < width / 2; ++j) {
            // For j = 3 in the first row, bytes 12 to 15 become y[6], cb[6], y[7], cr[6].
            dst[4 * j] = picture.y[at + 2 * j];
            dst[4 * j + 1] = picture.cb[at + 2 * j];
            dst[4 * j + 2] = picture.y[at + 2 * j + 1];
            dst[4 * j + 3] = picture.cr[at + 2 * j];
        }
    }
    return out;
}

}  // namespace korvane::testsupport
