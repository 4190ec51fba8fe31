// Writes a 24-bit picture as a BMP file's bytes: the file header, the info header, padded rows.
#include "capture/bmp_writer.h"

#include <cmath>
#include <cstring>

#include "platform/atomic_file.h"

namespace korvane {

namespace {

// Stores the low byte first whatever the host's byte order, as BMP fields require: 0x1234 becomes
// 34 12. Bits above the low sixteen are dropped.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Low half first, so both halves together keep the little-endian order of put16.
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Dots per inch to pixels per metre, rounded.
std::uint32_t pixelsPerMetre(int dpi) {
    // 96 dpi gives 3779.53, stored as 3780; zero or a negative dpi gives 0.
    return dpi <= 0 ? 0 : static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
}

}  // namespace

std::vector<std::uint8_t> encodeBmp24(const Bgr24Image& image, int dpiX, int dpiY) {
    return encodeBmp24AtResolution(image, pixelsPerMetre(dpiX), pixelsPerMetre(dpiY));
}

std::vector<std::uint8_t> encodeBmp24AtResolution(const Bgr24Image& image,
                                                  std::uint32_t xPelsPerMetre,
                                                  std::uint32_t yPelsPerMetre) {
    constexpr std::size_t kHeaders = 14 + 40;
    // The last row needs only its width * 3 picture bytes, not a full stride, so a buffer that
    // ends right after the last pixel is accepted.
    if (image.width <= 0 || image.height <= 0 || image.stride < image.width * 3 ||
        image.pixels.size() <
            static_cast<std::size_t>(image.stride) * (image.height - 1) + image.width * 3) {
        return {};
    }
    // Rounds the row up to a multiple of four: 5 pixels are 15 bytes and take 16, while 4 pixels
    // are 12 and stay 12.
    const std::size_t rowBytes = (static_cast<std::size_t>(image.width) * 3 + 3) & ~std::size_t{3};
    const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(image.height);
    // The header holds the file size in 32 bits, so a larger file is refused rather than written
    // with a truncated size.
    if (kHeaders + imageBytes > 0xFFFFFFFFu) {
        return {};
    }
    // The zero fill supplies the row padding and each header field not set below, such as the
    // compression field at offset 30, where 0 means uncompressed.
    std::vector<std::uint8_t> file(kHeaders + imageBytes, 0);
    std::uint8_t* h = file.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<std::uint32_t>(file.size()));
    put32(h + 10, kHeaders);
    put32(h + 14, 40);
    put32(h + 18, static_cast<std::uint32_t>(image.width));
    put32(h + 22, static_cast<std::uint32_t>(image.height));  // positive: bottom-up rows
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, static_cast<std::uint32_t>(imageBytes));
    put32(h + 38, xPelsPerMetre);
    put32(h + 42, yPelsPerMetre);
    for (int row = 0; row < image.height; ++row) {
        // The file keeps the bottom row first.
        const int source = image.topDown ? image.height - 1 - row : row;
        // Copies picture bytes only, because the source stride may differ from rowBytes. For a
        // top-down image of height 3, file row 0 comes from source row 2.
        std::memcpy(h + kHeaders + rowBytes * static_cast<std::size_t>(row),
                    image.pixels.data() + static_cast<std::size_t>(image.stride) * source,
                    static_cast<std::size_t>(image.width) * 3);
    }
    return file;
}

bool writeBmp24(const std::string& path, const Bgr24Image& image, int dpiX, int dpiY,
                std::string* error) {
    const std::vector<std::uint8_t> file = encodeBmp24(image, dpiX, dpiY);
    // An empty vector is the encoder's only failure signal; a successful result has at least its
    // 54 header bytes.
    if (file.empty()) {
        if (error != nullptr) {
            *error = "the picture cannot be written as a bitmap (" + std::to_string(image.width) +
                     " x " + std::to_string(image.height) + ")";
        }
        return false;
    }
    return platform::writeFileAtomically(path, file, error);
}

}  // namespace korvane
