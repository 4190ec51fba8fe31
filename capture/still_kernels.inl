// The still path's per-pixel loops. Included by one file per instruction set, each defining
// KORVANE_KERNEL_NS as the namespace its copy lives in; the loops are written so that a compiler
// can turn them into vector code (contiguous arrays, no data-dependent branches), and they use
// only integer arithmetic, so every copy gives the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane::capture::kernels::KORVANE_KERNEL_NS {

namespace {

inline std::uint8_t clampByte(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// [1 2 1] along a row of brightness values, the ends repeated.
void blurRow(const std::int16_t* y, int width, std::int16_t* out) {
    if (width == 1) {
        out[0] = static_cast<std::int16_t>(4 * y[0]);
        return;
    }
    out[0] = static_cast<std::int16_t>(3 * y[0] + y[1]);
    for (int x = 1; x < width - 1; ++x) {
        out[x] = static_cast<std::int16_t>(y[x - 1] + 2 * y[x] + y[x + 1]);
    }
    out[width - 1] = static_cast<std::int16_t>(y[width - 2] + 3 * y[width - 1]);
}

}  // namespace

void sharpen(std::uint8_t* pixels, int width, int height, std::size_t stride, int strength,
             std::vector<std::int16_t>& scratch) {
    if (width <= 0 || height <= 0 || strength <= 0) {
        return;
    }
    const int amount = (strength * 1024 + 500) / 1000;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t n = w * static_cast<std::size_t>(height);
    scratch.resize(n + 3 * w + w + 3 * w);
    std::int16_t* luma = scratch.data();
    std::int16_t* blurred[3] = {luma + n, luma + n + w, luma + n + 2 * w};
    std::int16_t* add = luma + n + 3 * w;
    std::int16_t* add3 = add + w;

    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = pixels + stride * static_cast<std::size_t>(y);
        std::int16_t* l = luma + w * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < w; ++x) {
            l[x] = static_cast<std::int16_t>(
                (29 * p[3 * x] + 150 * p[3 * x + 1] + 77 * p[3 * x + 2] + 128) >> 8);
        }
    }

    // Horizontal blurs of rows y − 1, y and y + 1 in a ring of three rows.
    blurRow(luma, width, blurred[0]);
    if (height > 1) {
        blurRow(luma + w, width, blurred[1]);
    }
    for (int y = 0; y < height; ++y) {
        const std::int16_t* prev = blurred[(y == 0 ? 0 : y - 1) % 3];
        const std::int16_t* cur = blurred[y % 3];
        const std::int16_t* next = blurred[(y + 1 < height ? y + 1 : y) % 3];
        const std::int16_t* l = luma + w * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < w; ++x) {
            const int detail = 16 * l[x] - (prev[x] + 2 * cur[x] + next[x]);
            add[x] = static_cast<std::int16_t>((detail * amount + 8192) >> 14);
        }
        for (std::size_t x = 0; x < w; ++x) {
            add3[3 * x] = add[x];
            add3[3 * x + 1] = add[x];
            add3[3 * x + 2] = add[x];
        }
        std::uint8_t* p = pixels + stride * static_cast<std::size_t>(y);
        for (std::size_t j = 0; j < 3 * w; ++j) {
            p[j] = clampByte(p[j] + add3[j]);
        }
        // Row y − 1's blur is no longer needed: its slot takes row y + 2.
        if (y + 2 < height) {
            blurRow(luma + w * static_cast<std::size_t>(y + 2), width, blurred[(y + 2) % 3]);
        }
    }
}

void correct(const std::uint32_t* colours, std::size_t count, std::uint8_t* bgr, int red,
             int blue) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t c = colours[i];
        bgr[3 * i] = clampByte(static_cast<int>((c >> 16) & 0xFF) + blue);
        bgr[3 * i + 1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
        bgr[3 * i + 2] = clampByte(static_cast<int>(c & 0xFF) + red);
    }
}

void pack(const std::uint8_t* bgr, std::size_t count, std::uint32_t* colours) {
    for (std::size_t i = 0; i < count; ++i) {
        colours[i] = static_cast<std::uint32_t>(bgr[3 * i + 2]) |
                     static_cast<std::uint32_t>(bgr[3 * i + 1]) << 8 |
                     static_cast<std::uint32_t>(bgr[3 * i]) << 16;
    }
}

void blendRows(const std::uint8_t* a, const std::uint8_t* b, std::size_t count, int weightB,
               std::uint8_t* out) {
    const int weightA = 256 - weightB;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>((a[i] * weightA + b[i] * weightB + 128) >> 8);
    }
}

}  // namespace korvane::capture::kernels::KORVANE_KERNEL_NS
