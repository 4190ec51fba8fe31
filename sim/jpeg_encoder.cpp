// The simulated camera's JPEG encoder, through libjpeg, writing the camera's stream layout.
#include "sim/jpeg_encoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/jpeg_vector_output.h"

namespace korvane::sim {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: jump back out of the
// encoder. Nothing with a destructor lives between the setjmp and the longjmp.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr /*cinfo*/) {}

// Planar rows for one iMCU row (8 lines) of Y, Cb and Cr, padded to whole MCUs.
struct PlanarRows {
    std::vector<JSAMPLE> y, cb, cr;
    JSAMPROW yRows[DCTSIZE], cbRows[DCTSIZE], crRows[DCTSIZE];
    JSAMPARRAY planes[3] = {yRows, cbRows, crRows};
};

// Splits rows [row0, row0 + 8) of the YUY2 frame into the planar rows; lines below the picture
// repeat its last line and columns past its right edge repeat the last column, so the padding
// blocks carry no false edges.
void splitRows(const std::uint8_t* yuy2, int width, int height, int row0, int yStride, int cStride,
               PlanarRows& rows) {
    const int pairs = width / 2;
    for (int r = 0; r < DCTSIZE; ++r) {
        const int src = row0 + r < height ? row0 + r : height - 1;
        const std::uint8_t* s = yuy2 + static_cast<std::size_t>(src) * width * 2;
        JSAMPLE* y = rows.yRows[r];
        JSAMPLE* cb = rows.cbRows[r];
        JSAMPLE* cr = rows.crRows[r];
        for (int p = 0; p < pairs; ++p) {
            y[2 * p] = s[4 * p];
            cb[p] = s[4 * p + 1];
            y[2 * p + 1] = s[4 * p + 2];
            cr[p] = s[4 * p + 3];
        }
        for (int x = width; x < yStride; ++x) {
            y[x] = y[width - 1];
        }
        for (int x = pairs; x < cStride; ++x) {
            cb[x] = cb[pairs - 1];
            cr[x] = cr[pairs - 1];
        }
    }
}

// The libjpeg part, kept free of objects with destructors because of the longjmp.
bool compress(jpeg_compress_struct& cinfo, ErrorManager& err, platform::JpegVectorOutput& dest,
              std::vector<std::uint8_t>& out, const std::uint8_t* yuy2, int width, int height,
              const unsigned (&luma)[64], const unsigned (&chroma)[64], PlanarRows& rows,
              int yStride, int cStride) {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.output_message = onMessage;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.attach(cinfo, out, 64 * 1024);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);  // component ids 1, 2, 3
    cinfo.write_JFIF_header = FALSE;
    cinfo.write_Adobe_marker = FALSE;
    cinfo.raw_data_in = TRUE;
    cinfo.optimize_coding = FALSE;
    cinfo.restart_interval = 0;
    cinfo.restart_in_rows = 0;
    // 4:2:2: Y 2×1, Cb and Cr 1×1; Y uses table set 0, the chroma components table set 1.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].quant_tbl_no = c == 0 ? 0 : 1;
        cinfo.comp_info[c].dc_tbl_no = c == 0 ? 0 : 1;
        cinfo.comp_info[c].ac_tbl_no = c == 0 ? 0 : 1;
        if (c != 0) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    // Scale 100 keeps the values as given. The camera's encoder is baseline: an uploaded word
    // above 255 is clipped to 255 (larger divisors would also overflow the encoder's 16-bit
    // scaled divisors, 8192 and its multiples even to zero).
    jpeg_add_quant_table(&cinfo, 0, luma, 100, TRUE);
    jpeg_add_quant_table(&cinfo, 1, chroma, 100, TRUE);
    // The stream uses the Annex K tables that jpeg_set_defaults installed, but the camera sends
    // no Huffman-table segment: mark them as already sent.
    for (int t = 0; t < 2; ++t) {
        cinfo.dc_huff_tbl_ptrs[t]->sent_table = TRUE;
        cinfo.ac_huff_tbl_ptrs[t]->sent_table = TRUE;
    }
    jpeg_start_compress(&cinfo, FALSE);
    for (int r = 0; r < DCTSIZE; ++r) {
        rows.yRows[r] = rows.y.data() + static_cast<std::size_t>(r) * yStride;
        rows.cbRows[r] = rows.cb.data() + static_cast<std::size_t>(r) * cStride;
        rows.crRows[r] = rows.cr.data() + static_cast<std::size_t>(r) * cStride;
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        splitRows(yuy2, width, height, static_cast<int>(cinfo.next_scanline), yStride, cStride,
                  rows);
        jpeg_write_raw_data(&cinfo, rows.planes, DCTSIZE);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encodeFrameJpeg(std::span<const std::uint8_t> yuy2, int width, int height,
                                          std::span<const std::uint16_t, 128> quantZigzag) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION ||
        yuy2.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2) {
        return {};
    }
    unsigned luma[64];
    unsigned chroma[64];
    for (int k = 0; k < 64; ++k) {
        luma[kZigzagToNatural[k]] = quantZigzag[static_cast<std::size_t>(k)];
        chroma[kZigzagToNatural[k]] = quantZigzag[static_cast<std::size_t>(64 + k)];
    }
    // Whole MCUs: 16 luma columns and 8 chroma columns each.
    const int mcus = (width + 15) / 16;
    const int yStride = mcus * 16;
    const int cStride = mcus * 8;
    PlanarRows rows;
    rows.y.resize(static_cast<std::size_t>(yStride) * DCTSIZE);
    rows.cb.resize(static_cast<std::size_t>(cStride) * DCTSIZE);
    rows.cr.resize(static_cast<std::size_t>(cStride) * DCTSIZE);

    std::vector<std::uint8_t> out;
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    platform::JpegVectorOutput dest{};
    if (!compress(cinfo, err, dest, out, yuy2.data(), width, height, luma, chroma, rows, yStride,
                  cStride)) {
        return {};
    }
    return out;
}

}  // namespace korvane::sim
