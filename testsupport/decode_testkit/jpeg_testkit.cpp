// Encoding, decoding and editing camera frames with libjpeg-turbo for the decoder's tests,
// benchmark and fuzz corpus.
#include "testsupport/decode_testkit/jpeg_testkit.h"

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "testsupport/quiet_jpeg_errors.h"

namespace korvane::testkit {

namespace {

// Draws synthetic YUY2 scenes, encodes them as 4:2:2 JPEG and edits the segments of the result.
// makeScene computes pixels in pairs; encodeYuy2 pads them into planes, compresses these and
// adjusts the frame marker. The functions that read or rewrite tables find their way through
// listSegments, which depends on correct segment lengths. Random values come from this 64-bit
// linear congruential generator, which returns the upper 31 bits of its state, so a seed
// reproduces its picture only while the number and order of draws stay the same.
struct Rng {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

// Rounds before clamping, so 254.6 gives 255 and -3.2 gives 0. The limits are long because
// std::clamp needs one type and lround returns long.
std::uint8_t clampByte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Components stay unrounded and may leave 0..255 until clampByte; 128 is neutral chroma.
struct Pixel {
    double y, u, v;
};

// The portrait: backdrop, height chart, shoulders, neck, head with hair, eyes and mouth.
Pixel portraitPixel(double x, double y, int width, int height) {
    const double fx = x / width;
    const double fy = y / height;
    Pixel p{165 + 35 * fy, 138, 122};  // blue-grey backdrop, lighter at the top
    if (fx < 0.12 || fx > 0.88) {      // height chart: a line every 1/24 of the height
        // The fraction of the current 1/24 step. At height 480 a step is 20 rows, and with samples
        // at row centres only the first row (0.025) is below 0.06. The finer marks repeat every 4
        // rows and fill only the outer half of the strip.
        const double band = std::fmod(fy * 24, 1.0);
        if (band < 0.06) {
            p = {30, 128, 128};
        } else if (std::fmod(fy * 120, 1.0) < 0.15 && (fx < 0.06 || fx > 0.94)) {
            p = {60, 128, 128};
        }
    }
    // Head coordinates: the ellipse is centred at (0.5, 0.40), and head is the squared distance
    // from there, reaching 1 on the outline. Hair, eyes and mouth use the same coordinates, so
    // they move and scale with the head.
    const double headX = (fx - 0.5) / 0.16;
    const double headY = (fy - 0.40) / 0.24;
    const double head = headX * headX + headY * headY;
    // Positive below a parabola that starts at 0.74 in the middle and falls away to the sides: 0.4
    // from the centre it is at 0.74 + 0.24 = 0.98.
    const double shoulders = fy - (0.74 + 0.5 * std::pow(std::fabs(fx - 0.5), 2.0) * 3);
    if (shoulders > 0 && std::fabs(fx - 0.5) < 0.46) {
        p = {48, 150, 118};  // dark jacket
        // The collar is a wedge, 0.12 wide to each side at height 0.74 and closing to nothing at
        // 0.98.
        if (std::fabs(fx - 0.5) < 0.12 - (fy - 0.74) * 0.5) {
            p = {225, 128, 128};  // white collar
        }
    } else if (std::fabs(fx - 0.5) < 0.07 && fy > 0.55) {
        p = {140, 112, 152};  // neck
    }
    // Later shapes overwrite earlier ones, so the head has to come after the neck and jacket, and
    // the eyes and mouth after the skin and hair.
    if (head < 1.0) {
        const double shade = 1.0 - 0.35 * head;
        p = {175 * shade, 108, 156};  // skin, darker toward the edge
        // The hairline is lowest at the sides: headY -0.45 in the middle, about -0.35 at headX
        // 0.8.
        if (headY < -0.45 + 0.15 * headX * headX) {
            p = {38, 122, 136};  // hair
        }
        for (double eye : {-0.38, 0.38}) {
            const double ex = (headX - eye) / 0.16;
            const double ey = (headY + 0.12) / 0.07;
            if (ex * ex + ey * ey < 1.0) {
                p = {25, 130, 126};
            }
        }
        if (std::fabs(headX) < 0.3 && std::fabs(headY - 0.5) < 0.035) {
            p = {95, 118, 175};  // mouth
        }
    }
    return p;
}

Pixel scenePixel(Scene scene, int x, int y, int width, int height, Rng& rng) {
    switch (scene) {
        case Scene::Flat:
            return {118, 92, 171};
        case Scene::Gradient:
            return {255.0 * x / width * 0.8 + 40.0 * y / height, 255.0 * x / width,
                    255.0 * y / height};
        case Scene::Edges: {
            // Tiles of 11 × 7 do not line up with the 8 × 8 blocks of JPEG, so luma edges fall at
            // changing positions inside the blocks.
            const bool light = ((x / 11) + (y / 7)) % 2 == 0;
            const bool bar = (x / 5) % 3 == 0 && y > height / 2;
            return {bar ? 255.0 : (light ? 235.0 : 16.0), (x / 24) % 2 ? 240.0 : 16.0,
                    (y / 19) % 2 ? 16.0 : 240.0};
        }
        case Scene::Noise:
            // A braced list is evaluated left to right, so the three draws go to y, u and v in a
            // fixed order.
            return {static_cast<double>(rng.next() & 255), static_cast<double>(rng.next() & 255),
                    static_cast<double>(rng.next() & 255)};
        case Scene::Portrait:
        case Scene::Detailed: {
            Pixel p = portraitPixel(x + 0.5, y + 0.5, width, height);
            // The remainder 0..4 becomes a luma offset of -2..2; chroma gets no noise here.
            p.y += static_cast<double>(rng.next() % 5) - 2.0;  // sensor noise
            return p;
        }
    }
    return {0, 128, 128};
}

// Planes of 4:2:2 data padded to whole MCUs (16 × 8), the last column and row repeated.
struct Planes {
    int lumaWidth = 0;
    int chromaWidth = 0;
    int rows = 0;
    std::vector<JSAMPLE> y, cb, cr;
};

// Expects a positive height and an even, positive width, which encodeYuy2 checks first. A 642 ×
// 482 image gets 656 luma columns, 328 chroma columns and 488 rows.
Planes toPlanes(const Yuy2Image& image) {
    Planes p;
    p.lumaWidth = (image.width + 15) / 16 * 16;
    p.chromaWidth = p.lumaWidth / 2;
    p.rows = (image.height + 7) / 8 * 8;
    p.y.resize(static_cast<std::size_t>(p.lumaWidth) * p.rows);
    p.cb.resize(static_cast<std::size_t>(p.chromaWidth) * p.rows);
    p.cr.resize(p.cb.size());
    for (int r = 0; r < p.rows; ++r) {
        const std::uint8_t* src =
            image.data.data() +
            static_cast<std::size_t>(std::min(r, image.height - 1)) * image.width * 2;
        for (int x = 0; x < p.lumaWidth; ++x) {
            const int sx = std::min(x, image.width - 1);
            p.y[static_cast<std::size_t>(r) * p.lumaWidth + x] = src[2 * sx];
        }
        for (int x = 0; x < p.chromaWidth; ++x) {
            // Chroma is clamped by pixel pair, not by pixel: at width 642 the last pair is 320,
            // and columns 321 to 327 repeat it.
            const int pair = std::min(x, image.width / 2 - 1);
            p.cb[static_cast<std::size_t>(r) * p.chromaWidth + x] = src[4 * pair + 1];
            p.cr[static_cast<std::size_t>(r) * p.chromaWidth + x] = src[4 * pair + 3];
        }
    }
    return p;
}

// Hands the planes over as raw data, so libjpeg does no colour conversion or subsampling of its
// own. On success the buffer in *out comes from jpeg_mem_dest and belongs to the caller.
bool compress(const Planes& planes, const Yuy2Image& image, const EncodeOptions& options,
              unsigned char** out, unsigned long* outSize) {
    // Everything with a destructor exists before setjmp, so that a longjmp skips none.
    std::vector<JSAMPROW> yRows(8), cbRows(8), crRows(8);
    jpeg_compress_struct cinfo{};
    testsupport::QuietJpegErrors err{};
    cinfo.err = testsupport::quietJpegErrors(err);
    // A jump through err.jump resumes here with a nonzero value; destroying cinfo releases the
    // library's working memory.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    // jpeg_set_colorspace resets the sampling factors, so they are set after it. 2 × 1 luma
    // against 1 × 1 chroma is 4:2:2, with the 16 × 8 MCU that toPlanes pads to.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    // Changes only the Huffman table choice; chroma keeps its own quantisation table.
    if (options.chromaUsesLuminanceTables) {
        for (int c = 1; c < 3; ++c) {
            cinfo.comp_info[c].dc_tbl_no = 0;
            cinfo.comp_info[c].ac_tbl_no = 0;
        }
    }
    cinfo.raw_data_in = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.restart_interval = 0;
    // Custom tables apply only when both are given; otherwise the quality setting decides. The
    // scale of 100 percent leaves the entries as they are, except that forceBaseline limits them
    // to 255.
    if (options.lumaTable && options.chromaTable) {
        unsigned int basic[64];
        std::copy(options.lumaTable->begin(), options.lumaTable->end(), basic);
        jpeg_add_quant_table(&cinfo, 0, basic, 100, options.forceBaseline ? TRUE : FALSE);
        std::copy(options.chromaTable->begin(), options.chromaTable->end(), basic);
        jpeg_add_quant_table(&cinfo, 1, basic, 100, options.forceBaseline ? TRUE : FALSE);
    } else {
        jpeg_set_quality(&cinfo, options.quality, options.forceBaseline ? TRUE : FALSE);
    }
    // The camera's stream carries no Huffman-table segment: mark the standard tables as sent.
    for (int t = 0; t < 2; ++t) {
        // These pointers are valid because jpeg_set_defaults has installed the standard tables.
        cinfo.dc_huff_tbl_ptrs[t]->sent_table = TRUE;
        cinfo.ac_huff_tbl_ptrs[t]->sent_table = TRUE;
    }
    // FALSE keeps the sent marks set above. TRUE would clear them and write the Huffman tables
    // after all.
    jpeg_start_compress(&cinfo, FALSE);
    JSAMPARRAY rows[3] = {yRows.data(), cbRows.data(), crRows.data()};
    auto* y = const_cast<JSAMPLE*>(planes.y.data());
    auto* cb = const_cast<JSAMPLE*>(planes.cb.data());
    auto* cr = const_cast<JSAMPLE*>(planes.cr.data());
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::size_t r = cinfo.next_scanline;
        for (std::size_t i = 0; i < 8; ++i) {
            yRows[i] = y + (r + i) * static_cast<std::size_t>(planes.lumaWidth);
            cbRows[i] = cb + (r + i) * static_cast<std::size_t>(planes.chromaWidth);
            crRows[i] = cr + (r + i) * static_cast<std::size_t>(planes.chromaWidth);
        }
        jpeg_write_raw_data(&cinfo, rows, 8);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

unsigned readBe16(const Bytes& b, std::size_t at) {
    return static_cast<unsigned>(b[at]) << 8 | b[at + 1];
}

}  // namespace

const char* sceneName(Scene scene) {
    switch (scene) {
        case Scene::Flat:
            return "flat";
        case Scene::Gradient:
            return "gradient";
        case Scene::Edges:
            return "edges";
        case Scene::Noise:
            return "noise";
        case Scene::Portrait:
            return "portrait";
        case Scene::Detailed:
            return "detailed";
    }
    return "?";
}

// Both pixels of a pair are computed first and their chroma averaged, since YUY2 stores one U and
// V for two pixels. With an odd width the last column stays zero.
Yuy2Image makeScene(Scene scene, int width, int height, std::uint32_t seed) {
    Yuy2Image image;
    image.width = width;
    image.height = height;
    image.data.resize(static_cast<std::size_t>(width) * height * 2);
    Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x + 1 < width; x += 2) {
            const Pixel a = scenePixel(scene, x, y, width, height, rng);
            const Pixel b = scenePixel(scene, x + 1, y, width, height, rng);
            std::uint8_t* out = image.data.data() + (static_cast<std::size_t>(y) * width + x) * 2;
            out[0] = clampByte(a.y);
            out[1] = clampByte((a.u + b.u) / 2);
            out[2] = clampByte(b.y);
            out[3] = clampByte((a.v + b.v) / 2);
        }
    }
    // Portrait and Detailed draw the same random values up to here, so for one seed Detailed is
    // the Portrait picture with texture added.
    if (scene == Scene::Detailed) {
        addDetail(image.data, width, height, seed);
    }
    return image;
}

// Changes the picture in place; the buffer must hold width * height * 2 bytes. Its seed multiplier
// differs from makeScene's, so the two noise sequences start from different states.
void addDetail(Bytes& yuy2, int width, int height, std::uint32_t seed) {
    Rng rng{seed * 0xD1B54A32D192ED03ull + 7};
    // Roughly normal noise: the sum of three uniform values.
    const auto noise = [&rng](double amplitude) {
        const double sum = static_cast<double>(rng.next() % 1001) +
                           static_cast<double>(rng.next() % 1001) +
                           static_cast<double>(rng.next() % 1001);
        // The sum lies in 0..3000, so the result has mean 0 and never exceeds the amplitude.
        return (sum / 1500.0 - 1.0) * amplitude;
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = yuy2.data() + static_cast<std::size_t>(y) * width * 2;
        for (int x = 0; x + 1 < width; x += 2) {
            for (int i = 0; i < 2; ++i) {
                const double px = x + i;
                // A fixed pattern of at most 9 + 5 = 14 levels either way, independent of the
                // seed. Only luma gets it.
                const double weave =
                    9.0 * std::sin(px * 2.1 + 0.8 * std::sin(y * 0.9)) * std::cos(y * 1.7) +
                    5.0 * std::sin((px + 2.0 * y) * 1.3);
                row[2 * (x + i)] = clampByte(row[2 * (x + i)] + weave + noise(10.0));
            }
            row[2 * x + 1] = clampByte(row[2 * x + 1] + noise(5.0));
            row[2 * x + 3] = clampByte(row[2 * x + 3] + noise(5.0));
        }
    }
}

// Returns an empty result for an impossible size or a failed encode, so callers can test for
// empty.
Bytes encodeYuy2(const Yuy2Image& image, const EncodeOptions& options) {
    if (image.width <= 0 || image.height <= 0 || image.width % 2 != 0) {
        return {};
    }
    const Planes planes = toPlanes(image);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = compress(planes, image, options, &out, &size);
    Bytes result;
    if (ok && out != nullptr) {
        result.assign(out, out + size);
    }
    // The buffer was allocated by the C library inside libjpeg, so it needs free rather than
    // delete. Freeing null is allowed.
    std::free(out);
    if (!result.empty()) {
        // 16-bit tables make libjpeg-turbo write SOF1; the camera always marks its frames SOF0.
        for (const SegmentInfo& s : listSegments(result)) {
            if (s.marker == 0xFFC1) {
                // Only the second marker byte changes and no length does, so the offsets in the
                // list stay valid.
                result[s.offset + 1] = 0xC0;
            }
        }
    }
    return result;
}

// Walks the headers after the start-of-image marker; data that does not begin with that marker
// gives an empty list. Lengths are recorded as the stream states them.
std::vector<SegmentInfo> listSegments(const Bytes& jpeg) {
    std::vector<SegmentInfo> segments;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        return segments;
    }
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const unsigned marker = readBe16(jpeg, pos);
        const std::size_t length = readBe16(jpeg, pos + 2);
        segments.push_back({pos, marker, length});
        // Entropy-coded data follows the scan header and carries no length, so the walk has to end
        // here.
        if (marker == 0xFFDA) {
            break;
        }
        // The length counts its own two bytes but not the marker: a segment at 20 with length 67
        // is followed by one at 89.
        pos += 2 + length;
    }
    return segments;
}

std::size_t entropyOffset(const Bytes& jpeg) {
    for (const SegmentInfo& s : listSegments(jpeg)) {
        if (s.marker == 0xFFDA) {
            return s.offset + 2 + s.length;
        }
    }
    // 0 can stand for "no scan" because a real offset always lies beyond the start marker.
    return 0;
}

// Puts the segment directly after the start-of-image marker. The stored length includes its own
// two bytes, so a 3-byte payload is written with 00 05, and a payload may have at most 65533
// bytes.
Bytes insertSegment(const Bytes& jpeg, unsigned marker, const Bytes& payload) {
    Bytes segment = {static_cast<std::uint8_t>(marker >> 8), static_cast<std::uint8_t>(marker),
                     static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                     static_cast<std::uint8_t>(payload.size() + 2)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    return insertBytes(jpeg, 2, segment);
}

// Returns an edited copy; offset must not exceed the size of jpeg.
Bytes insertBytes(const Bytes& jpeg, std::size_t offset, const Bytes& bytes) {
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(offset));
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(offset), jpeg.end());
    return out;
}

namespace {

// Indexed by position in the stream, giving row * 8 + column: entry 2 is 8, the first column of
// the second row.
constexpr int kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// All tables of the frame's DQT segments; `present` marks which were defined.
void parseQuantTables(const Bytes& jpeg, std::array<QuantTable, 4>& tables,
                      std::array<bool, 4>& present) {
    present.fill(false);
    for (const SegmentInfo& s : listSegments(jpeg)) {
        if (s.marker != 0xFFDB) {
            continue;
        }
        std::size_t pos = s.offset + 4;
        const std::size_t end = s.offset + 2 + s.length;
        // One segment may hold several tables, each a byte of precision and number followed by 64
        // entries: 65 bytes in 8-bit form, 129 in 16-bit form.
        while (pos < end) {
            const int precision = jpeg[pos] >> 4;
            const int number = jpeg[pos] & 3;
            ++pos;
            for (int i = 0; i < 64; ++i) {
                tables[static_cast<std::size_t>(number)]
                      [static_cast<std::size_t>(kZigzagToNatural[i])] =
                          static_cast<std::uint16_t>(precision ? readBe16(jpeg, pos) : jpeg[pos]);
                pos += precision ? 2 : 1;
            }
            present[static_cast<std::size_t>(number)] = true;
        }
    }
}

}  // namespace

// Entries come in natural order, the order EncodeOptions tables are passed on in. A table the
// frame does not define is returned as zeros.
std::array<QuantTable, 2> readQuantTables(const Bytes& jpeg) {
    std::array<QuantTable, 4> tables{};
    std::array<bool, 4> present{};
    parseQuantTables(jpeg, tables, present);
    return {tables[0], tables[1]};
}

// Gathers the frame's tables into a single segment at the place of the first one, with 8-bit
// entries for precision 0 and 16-bit entries for 1.
Bytes rewriteQuantTables(const Bytes& jpeg, int precision,
                         const std::optional<std::array<QuantTable, 2>>& replace) {
    std::array<QuantTable, 4> tables{};
    std::array<bool, 4> present{};
    parseQuantTables(jpeg, tables, present);
    if (replace) {
        tables[0] = (*replace)[0];
        tables[1] = (*replace)[1];
    }
    Bytes payload;
    for (std::size_t t = 0; t < 4; ++t) {
        // Only table numbers the frame already defines are written, so a replacement for an
        // undefined one has no effect.
        if (!present[t]) {
            continue;
        }
        payload.push_back(static_cast<std::uint8_t>(precision << 4 | static_cast<int>(t)));
        for (int i = 0; i < 64; ++i) {
            const std::uint16_t v = tables[t][static_cast<std::size_t>(kZigzagToNatural[i])];
            // With precision 0 only the low byte is stored, so entries have to be at most 255 to
            // keep their value.
            if (precision) {
                payload.push_back(static_cast<std::uint8_t>(v >> 8));
            }
            payload.push_back(static_cast<std::uint8_t>(v));
        }
    }
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t copied = 2;
    bool written = false;
    for (const SegmentInfo& s : listSegments(jpeg)) {
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(copied),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(s.offset));
        const std::size_t end = s.offset + 2 + s.length;
        if (s.marker == 0xFFDB) {
            // The payload already holds every table, so later table segments are dropped.
            if (!written) {
                out.push_back(0xFF);
                out.push_back(0xDB);
                out.push_back(static_cast<std::uint8_t>((payload.size() + 2) >> 8));
                out.push_back(static_cast<std::uint8_t>(payload.size() + 2));
                out.insert(out.end(), payload.begin(), payload.end());
                written = true;
            }
        } else {
            const std::size_t at = out.size();
            out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(s.offset),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(end));
            if (s.marker == 0xFFC1) {
                out[at + 1] = 0xC0;
            }
        }
        // Moves past the segment whether it was copied, replaced or dropped.
        copied = end;
    }
    // Copies the scan data and end marker unchanged. The coefficients are not requantised, so
    // replaced tables change the decoded picture.
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(copied), jpeg.end());
    return out;
}

}  // namespace korvane::testkit
