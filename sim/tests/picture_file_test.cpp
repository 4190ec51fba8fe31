// Reading pictures: every BMP flavour, JPEG and PNG, damaged files, the picture in the scene.
#include "sim/picture_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#if KORVANE_HAVE_PNG
#include <png.h>
#endif

#include "platform/little_endian.h"
#include "testsupport/temp_dir.h"

namespace korvane::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits of v, low byte first, at byte offset `at`. The buffer must already reach
// at + 2, because nothing is grown or checked here. For example, put16(b, 26, 2) leaves 2, 0 in
// bytes 26 and 27.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    platform::storeLe16(b.data() + at, static_cast<std::uint16_t>(v));
}
// Same contract as put16, but for four bytes, so negative numbers have to arrive already converted
// to their unsigned 32-bit form.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    platform::storeLe32(b.data() + at, v);
}

// The 2 × 2 picture every BMP flavour below encodes: red, green / blue, white (top row first).
const std::array<std::array<std::uint8_t, 3>, 4> kColours = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};

// The decoded form each flavour must yield: tightly packed RGB, top row first, 12 bytes, whatever
// row order, padding or channel order the file used.
Picture expected2x2() {
    Picture p;
    p.width = 2;
    p.height = 2;
    for (const auto& c : kColours) {
        p.rgb.insert(p.rgb.end(), c.begin(), c.end());
    }
    return p;
}

// A BMP of the 2 × 2 picture: `bits` per pixel, a BITMAPINFOHEADER (or a 12-byte core header),
// rows bottom-up unless `topDown`.
struct BmpShape {
    const char* name;
    int bits;
    bool topDown = false;
    bool core = false;
    // 0 stores plain pixels. 3 makes makeBmp add three channel masks after the header and pack
    // 16-bit pixels as 5-6-5 instead of 5-5-5.
    std::uint32_t compression = 0;
};

// Lays out a 14-byte file header, the info header, a palette or masks, then two padded rows. The
// buffer starts zeroed, and the code relies on that: unset header fields read as 0, and the 1-bit
// and 4-bit pixels are OR-ed into clean bytes.
Bytes makeBmp(const BmpShape& shape) {
    const std::size_t headerSize = shape.core ? 12 : 40;
    const bool palette = shape.bits <= 8;
    // Core-header palettes use three bytes per colour. The longer header uses four, the last of
    // which stays 0.
    const std::size_t entry = shape.core ? 3 : 4;
    std::size_t extra = palette ? (std::size_t{1} << shape.bits) * entry : 0;
    if (shape.compression == 3) {
        extra = 12;
    }
    // Rows are padded to a multiple of four bytes. At 24 bits, (48 + 31) / 32 * 4 = 8, so six
    // pixel bytes are followed by two of padding; at 1 bit the stride is 4.
    const std::size_t stride = (2 * static_cast<std::size_t>(shape.bits) + 31) / 32 * 4;
    // 54 for a plain 24-bit file, and 14 + 40 + 256 * 4 = 1078 for an 8-bit one.
    const std::size_t offset = 14 + headerSize + extra;
    Bytes b(offset + stride * 2, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, static_cast<std::uint32_t>(offset));
    put32(b, 14, static_cast<std::uint32_t>(headerSize));
    // The core header holds width and height as 16-bit values, so the plane count and bit depth
    // sit at 22 and 24 instead of 26 and 28.
    if (shape.core) {
        put16(b, 18, 2);
        put16(b, 20, 2);
        put16(b, 22, 1);
        put16(b, 24, static_cast<std::uint32_t>(shape.bits));
    } else {
        put32(b, 18, 2);
        // A negative height marks rows stored top first; -2 is written as 0xFFFFFFFE.
        put32(b, 22, shape.topDown ? static_cast<std::uint32_t>(-2) : 2);
        put16(b, 26, 1);
        put16(b, 28, static_cast<std::uint32_t>(shape.bits));
        put32(b, 30, shape.compression);
    }
    const std::size_t tables = 14 + headerSize;
    if (palette) {
        // Palette entry i is colour i (blue, green, red order).
        for (std::size_t i = 0; i < kColours.size() && i < (std::size_t{1} << shape.bits); ++i) {
            b[tables + i * entry] = kColours[i][2];
            b[tables + i * entry + 1] = kColours[i][1];
            b[tables + i * entry + 2] = kColours[i][0];
        }
    }
    if (shape.compression == 3) {  // 5-6-5
        put32(b, tables, 0xF800);
        put32(b, tables + 4, 0x07E0);
        put32(b, tables + 8, 0x001F);
    }
    for (int row = 0; row < 2; ++row) {
        // `row` counts rows in file order and y counts them in the picture. Bottom-up, file row 0
        // holds y = 1, the blue and white pixels.
        const int y = shape.topDown ? row : 1 - row;
        std::uint8_t* out = b.data() + offset + static_cast<std::size_t>(row) * stride;
        for (int x = 0; x < 2; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 2 + x);
            const auto& c = kColours[i];
            switch (shape.bits) {
                // The leftmost pixel takes the highest bit, so each row's indices 0, 1 become the
                // byte 0x40.
                case 1:
                    // Two colours only: index = i & 1 (red, green, red, green).
                    out[0] |= static_cast<std::uint8_t>((i & 1) << (7 - x));
                    break;
                // The left pixel takes the high nibble: the top row packs to 0x01 and the bottom
                // row to 0x23.
                case 4:
                    out[0] |= static_cast<std::uint8_t>(i << (x == 0 ? 4 : 0));
                    break;
                case 8:
                    out[x] = static_cast<std::uint8_t>(i);
                    break;
                case 16:
                    // Green is 255 >> 2 = 63, shifted by 5 to 0x07E0, which fills its mask
                    // exactly. In 5-5-5 below, green has five bits and red moves down to 0x7C00.
                    if (shape.compression == 3) {
                        put16(b, offset + row * stride + x * 2,
                              static_cast<std::uint32_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 |
                                                         (c[2] >> 3)));
                    } else {
                        put16(b, offset + row * stride + x * 2,
                              static_cast<std::uint32_t>((c[0] >> 3) << 10 | (c[1] >> 3) << 5 |
                                                         (c[2] >> 3)));
                    }
                    break;
                case 24:
                    out[x * 3] = c[2];
                    out[x * 3 + 1] = c[1];
                    out[x * 3 + 2] = c[0];
                    break;
                case 32:
                    out[x * 4] = c[2];
                    out[x * 4 + 1] = c[1];
                    out[x * 4 + 2] = c[0];
                    // Nonzero on purpose: the expected RGB is unchanged by it, so a decoder that
                    // let this byte into the colours would fail.
                    out[x * 4 + 3] = 0x77;  // unused
                    break;
            }
        }
    }
    return b;
}

// The comparison can be exact even at 5 or 6 bits per channel because the colours use only 0 and
// 255, and a full field of 31 or 63 must expand back to 255.
TEST(PictureFile, ReadsEveryUncompressedBmpFlavour) {
    const BmpShape shapes[] = {
        {"24-bit bottom-up", 24},
        {"24-bit top-down", 24, true},
        {"32-bit", 32},
        {"16-bit 5-5-5", 16},
        {"16-bit 5-6-5 bit fields", 16, false, false, 3},
        {"8-bit palette", 8},
        {"4-bit palette", 4},
        {"8-bit core header", 8, false, true},
        {"24-bit core header", 24, false, true},
    };
    for (const BmpShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string error;
        const auto picture = decodePicture(makeBmp(shape), error);
        ASSERT_TRUE(picture.has_value()) << error;
        EXPECT_EQ(picture->width, 2);
        EXPECT_EQ(picture->height, 2);
        EXPECT_EQ(picture->rgb, expected2x2().rgb);
    }
    // One bit per pixel: the first two palette colours, alternating.
    std::string error;
    const auto mono = decodeBmp(makeBmp({"1-bit", 1}), error);
    ASSERT_TRUE(mono.has_value()) << error;
    EXPECT_EQ(mono->rgb, (Bytes{255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0}));
}

TEST(PictureFile, RefusesDamagedAndUnsupportedBmpsWithAReason) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* reason;  // a word of the message
    };
    // Each case spoils one field of a valid 70-byte, 24-bit file. The offsets are those makeBmp
    // writes: 10 pixel offset, 14 header size, 18 width, 22 height, 26 planes, 28 bit depth, 30
    // compression. The last two separate the limits: 100000 is refused for one side, 16384 × 16384
    // for its total of about 268 million pixels.
    const Case cases[] = {
        {"cut in the header", [](Bytes& b) { b.resize(30); }, "cut short"},
        {"cut in the pixels", [](Bytes& b) { b.resize(b.size() - 1); }, "pixels"},
        {"pixel offset past the end", [](Bytes& b) { put32(b, 10, 0xFFFFFFF0); }, "pixels"},
        {"unknown header size", [](Bytes& b) { put32(b, 14, 41); }, "header"},
        {"planes not 1", [](Bytes& b) { put16(b, 26, 2); }, "planes"},
        {"run-length", [](Bytes& b) { put32(b, 30, 1); }, "run-length"},
        {"embedded JPEG", [](Bytes& b) { put32(b, 30, 4); }, "JPEG"},
        {"unknown compression", [](Bytes& b) { put32(b, 30, 9); }, "compression"},
        {"odd bit depth", [](Bytes& b) { put16(b, 28, 7); }, "bits per pixel"},
        {"zero width", [](Bytes& b) { put32(b, 18, 0); }, "size"},
        {"huge", [](Bytes& b) { put32(b, 18, 100000); }, "at most"},
        {"too many pixels", [](Bytes& b) { put32(b, 18, 16384), put32(b, 22, 16384); }, "million"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = makeBmp({"24", 24});
        c.damage(b);
        std::string error;
        EXPECT_FALSE(decodePicture(b, error).has_value());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A palette index past the colours the file gives shows black.
    Bytes b = makeBmp({"8", 8});
    // The file still carries 256 palette entries and its pixel offset is unchanged, so blue and
    // white are present at indices 2 and 3. Only the declared count puts them out of range.
    put32(b, 46, 2);  // two colours used
    std::string error;
    const auto picture = decodeBmp(b, error);
    ASSERT_TRUE(picture.has_value()) << error;
    // Bytes 6 to 11 are the bottom row, whose two pixels use indices 2 and 3.
    EXPECT_EQ(Bytes(picture->rgb.begin() + 6, picture->rgb.end()), Bytes(6, 0));
}

// Compresses packed RGB in memory with libjpeg. The standard error handler ends the process on a
// fatal error, so this must only be given a valid picture.
Bytes encodeJpeg(const Picture& p, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before the compressor is created, since creation itself
    // may report errors.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself. Pointer and size are
    // final only after jpeg_finish_compress, and the caller must free the buffer.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(p.width);
    info.image_height = static_cast<JDIMENSION>(p.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults are chosen from the input colour space, so that must be set first; the quality
    // comes after, or the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < p.height; ++y) {
        JSAMPROW row = const_cast<std::uint8_t*>(p.rgb.data()) + y * p.width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer outlives the compressor, so it is copied here and then freed.
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

Picture quadrants(int w, int h) {
    Picture p;
    p.width = w;
    p.height = h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The two comparisons form the colour index: in a 64 × 48 picture, (48, 12) gives 0 *
            // 2 + 1 = 1, green.
            const auto& c = kColours[static_cast<std::size_t>((y >= h / 2) * 2 + (x >= w / 2))];
            p.rgb.insert(p.rgb.end(), c.begin(), c.end());
        }
    }
    return p;
}

TEST(PictureFile, ReadsJpeg) {
    const Picture source = quadrants(64, 48);
    std::string error;
    const auto picture = decodePicture(encodeJpeg(source, 95), error);
    ASSERT_TRUE(picture.has_value()) << error;
    ASSERT_EQ(picture->width, 64);
    ASSERT_EQ(picture->height, 48);
    // Quadrant centres keep their colours.
    for (const auto& [x, y] : {std::pair{16, 12}, {48, 12}, {16, 36}, {48, 36}}) {
        for (int ch = 0; ch < 3; ++ch) {
            const std::size_t at = (static_cast<std::size_t>(y) * 64 + x) * 3 + ch;
            // JPEG is lossy, hence the margin of 12. The centres are far from the colour edges,
            // where blending would be much stronger.
            EXPECT_NEAR(picture->rgb[at], source.rgb[at], 12) << x << "," << y;
        }
    }
    // Damaged data: an error, never a crash.
    Bytes cut = encodeJpeg(source, 95);
    // Forty bytes keep the start marker, so the data is still taken for JPEG, but end before any
    // picture data.
    cut.resize(40);
    EXPECT_FALSE(decodePicture(cut, error).has_value());
    EXPECT_NE(error.find("JPEG"), std::string::npos) << error;
}

#if KORVANE_HAVE_PNG
TEST(PictureFile, ReadsPngWithTransparencyOnTheBackdrop) {
    ASSERT_TRUE(pngSupported());
    // 2 × 1: opaque red, then fully transparent.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA;
    const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 0, 0};
    png_alloc_size_t size = 0;
    // The first call has no buffer and only reports the size needed; the second writes and updates
    // size to the bytes used.
    ASSERT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr), 0);
    Bytes png(size);
    ASSERT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr), 0);
    png.resize(size);
    std::string error;
    const auto picture = decodePicture(png, error);
    ASSERT_TRUE(picture.has_value()) << error;
    // The clear pixel is stored as black, so 168, 186, 206 can only come from the backdrop.
    EXPECT_EQ(picture->rgb, (Bytes{255, 0, 0, 168, 186, 206}));

    png.resize(png.size() / 2);
    EXPECT_FALSE(decodePicture(png, error).has_value());
    EXPECT_NE(error.find("PNG"), std::string::npos) << error;
}
#else
TEST(PictureFile, RefusesPngWithoutLibpng) {
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    std::string error;
    EXPECT_FALSE(decodePicture(png, error).has_value());
    EXPECT_NE(error.find("libpng"), std::string::npos) << error;
}
#endif

TEST(PictureFile, NamesTheFileAndTheReason) {
    std::string error;
    EXPECT_FALSE(loadPicture("/nonexistent/face.jpg", error).has_value());
    EXPECT_NE(error.find("/nonexistent/face.jpg"), std::string::npos) << error;

    const testsupport::TempDir dir("korvane-picture");
    const std::string path = dir.file("picture");
    {
        // The inner scope closes the stream, so the bytes are on disk before loadPicture opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out << "GIF89a not a supported picture";
    }
    EXPECT_FALSE(loadPicture(path, error).has_value());
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("not a JPEG, PNG or BMP"), std::string::npos) << error;

    const Bytes bmp = makeBmp({"24", 24});
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bmp.data()),
                  static_cast<std::streamsize>(bmp.size()));
    }
    // The same path now loads. Its name has no extension, so the format must be recognised from
    // the contents.
    const auto picture = loadPicture(path, error);
    ASSERT_TRUE(picture.has_value()) << error;
    EXPECT_EQ(picture->rgb, expected2x2().rgb);
}

// The user's picture stands in the subject's place, the backdrop and chart around it.
TEST(PictureFile, SceneShowsThePictureInPlaceOfTheSubject) {
    auto picture = std::make_shared<Picture>(quadrants(300, 400));
    View view;
    view.subject = picture;
    std::array<std::uint8_t, 256> curve{};
    for (int i = 0; i < 256; ++i) {
        curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    Bytes out(640 * 480 * 2);
    SceneRenderer renderer;
    ASSERT_TRUE(renderer.render(out, 640, 480, view, curve));
    // Full-range YCbCr of the four quadrants near the picture's quadrant centres; the picture is
    // 0.345 × 0.46 scene units about (0, 0.02), the window 1024 pixels per unit about its centre.
    const auto chromaAt = [&](double sx, double sy) {
        // Rounds x down to an even pixel, where a YUY2 group Y0 U Y1 V begins, so at + 1 is U and
        // at + 3 is V. For sx = 0.08, 401.92 truncates to 401 and becomes 400.
        const int x = static_cast<int>(320 + sx * 1024) & ~1;
        const int y = static_cast<int>(240 + sy * 1024);
        const std::size_t at = (static_cast<std::size_t>(y) * 640 + x) * 2;
        return std::pair<int, int>{out[at + 1], out[at + 3]};
    };
    EXPECT_GT(chromaAt(-0.08, -0.1).second, 200);  // red: high V
    EXPECT_LT(chromaAt(0.08, -0.1).first, 90);     // green: low U
    EXPECT_LT(chromaAt(0.08, -0.1).second, 90);    //        and low V
    EXPECT_GT(chromaAt(-0.08, 0.14).first, 200);   // blue: high U
    const auto [u, v] = chromaAt(0.08, 0.14);      // white
    EXPECT_NEAR(u, 128, 3);
    EXPECT_NEAR(v, 128, 3);
    // Outside it, the backdrop stays bluish.
    const auto [bu, bv] = chromaAt(0.28, -0.2);
    // The picture's right edge is at 0.1725, so x = 0.28 lies clear of it.
    EXPECT_GT(bu, bv);
}

}  // namespace
}  // namespace korvane::sim
