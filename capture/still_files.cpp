// Encodes a still as a JPEG (libjpeg-turbo) or BMP file's bytes, at the capture type's quality.
#include "capture/still_files.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "capture/bmp_writer.h"
#include "platform/jpeg_vector_output.h"

namespace korvane::capture {

int jpegQualityForFactor(int factor) {
    if (factor <= 4) {
        return 100;
    }
    if (factor <= 20) {
        return 100 - (4 * (factor - 4) + 1) / 3;
    }
    if (factor <= 255) {
        return 79 - (78 * (factor - 20) + 117) / 235;
    }
    return 1;
}

int dotsPerInch(std::int32_t pelsPerMeter) {
    if (pelsPerMeter <= 0) {
        return 0;
    }
    return static_cast<int>((static_cast<long long>(pelsPerMeter) * 10 + 197) / 394);
}

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: jump back out of the
// encoder. Nothing with a destructor lives between the setjmp and the longjmp.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr /*cinfo*/) {}

// The libjpeg part, apart so that only plain data lives across the setjmp.
bool compress(jpeg_compress_struct& cinfo, ErrorManager& err, platform::JpegVectorOutput& dest,
              std::vector<std::uint8_t>& out, std::size_t initial, const StillImage& still,
              int quality) {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.output_message = onMessage;
    err.message[0] = '\0';
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.attach(cinfo, out, initial);

    cinfo.image_width = static_cast<JDIMENSION>(still.width());
    cinfo.image_height = static_cast<JDIMENSION>(still.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;  // the still's byte order, converted by the library
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int c = 0; c < 3; ++c) {  // 4:4:4
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = static_cast<UINT16>(dotsPerInch(still.xPelsPerMeter()));
    cinfo.Y_density = static_cast<UINT16>(dotsPerInch(still.yPelsPerMeter()));
    if (cinfo.X_density == 0 || cinfo.Y_density == 0) {
        cinfo.density_unit = 0;  // no resolution known: square pixels only
        cinfo.X_density = cinfo.Y_density = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row pointers are not const, but it only reads the rows.
        JSAMPROW row = const_cast<JSAMPROW>(still.row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool encodeJpeg(const StillImage& still, int factor, std::vector<std::uint8_t>& out,
                std::string* error) {
    out.clear();
    if (!still.hasImage()) {
        if (error != nullptr) {
            *error = "there is no picture to save";
        }
        return false;
    }
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    platform::JpegVectorOutput dest{};
    // Room for a typical still at once, so the buffer rarely grows.
    const std::size_t initial = std::max<std::size_t>(
        64 * 1024, still.rowBytes() * static_cast<std::size_t>(still.height()) / 2);
    if (!compress(cinfo, err, dest, out, initial, still, jpegQualityForFactor(factor))) {
        out.clear();
        if (error != nullptr) {
            *error = std::string("the JPEG encoder failed: ") + err.message;
        }
        return false;
    }
    return true;
}

std::vector<std::uint8_t> encodeBmp(const StillImage& still) {
    if (!still.hasImage()) {
        return {};
    }
    const std::int32_t x = still.xPelsPerMeter();
    const std::int32_t y = still.yPelsPerMeter();
    return encodeBmp24AtResolution(
        {still.width(), still.height(), static_cast<int>(still.rowBytes()), still.bytes(), true},
        x > 0 ? static_cast<std::uint32_t>(x) : 0u, y > 0 ? static_cast<std::uint32_t>(y) : 0u);
}

}  // namespace korvane::capture
