// The still as a 24-bit picture in memory and its pixel operations (turn, trim, copy).
#include "capture/still_image.h"

#include "capture/still_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace korvane::capture {

namespace {

// Bytes in one stored row of a device-independent bitmap: whole 32-bit words.
std::size_t storedRowBytes(int width, int bitCount) {
    // Adding 31 before dividing rounds up to whole 32-bit words. A width of 5 at 24 bits gives
    // (120 + 31) / 32 = 4 words, so 16 bytes of which 15 hold pixels; a width of 4 gives exactly
    // 12.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
}

}  // namespace

// Sizes the caller's buffer and never touches pixels_, so a caller that gets false can still keep
// its old image. The bytes are left uninitialised by the allocator of PixelBytes, so each caller
// must write all of them before using the buffer.
bool StillImage::allocate(int width, int height, PixelBytes& into) const {
    if (width <= 0 || height <= 0) {
        return false;
    }
    // Each factor is widened first, so the product is not computed in int.
    const std::size_t bytes =
        static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height);
    try {
        into.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool StillImage::load(const FrameHeader& header, const std::uint8_t* bits, std::size_t bytes) {
    // The old image goes before any check, so every refusal below leaves the still empty, unlike
    // rotate, resize and trim. For the same reason `bits` must not point into this still's own
    // pixels.
    free();
    // INT32_MIN has no positive counterpart in int, so negating it for the row count below would
    // overflow.
    if (bits == nullptr || header.bitCount != 24 || header.height == INT32_MIN) {
        return false;
    }
    const int width = header.width;
    const int height = header.height < 0 ? -header.height : header.height;
    if (width <= 0 || height <= 0) {
        return false;
    }
    const std::size_t stride = storedRowBytes(width, 24);
    // The last stored row may come without its padding. For 5 × 2 pixels the stride is 16, so 16 +
    // 15 = 31 bytes are enough, not 32.
    if (stride * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 3 >
        bytes) {
        return false;
    }
    PixelBytes pixels;
    if (!allocate(width, height, pixels)) {
        return false;
    }
    const bool bottomUp = header.height > 0;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (int r = 0; r < height; ++r) {
        // Bottom-up frames are flipped here so that row 0 becomes the top: with 3 rows, r = 0
        // reads stored row 2 and r = 2 reads stored row 0.
        const int stored = bottomUp ? height - 1 - r : r;
        std::memcpy(pixels.data() + rowBytes * static_cast<std::size_t>(r),
                    bits + stride * static_cast<std::size_t>(stored), rowBytes);
    }
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    xPpm_ = header.xPelsPerMeter;
    yPpm_ = header.yPelsPerMeter;
    return true;
}

bool StillImage::create(int width, int height, std::int32_t xPelsPerMeter,
                        std::int32_t yPelsPerMeter, std::uint8_t fill) {
    free();
    PixelBytes pixels;
    if (!allocate(width, height, pixels)) {
        return false;
    }
    // The fill is needed even for 0, because growing a PixelBytes does not zero it.
    std::fill(pixels.begin(), pixels.end(), fill);
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    xPpm_ = xPelsPerMeter;
    yPpm_ = yPelsPerMeter;
    return true;
}

void StillImage::free() {
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity. The sizes must go to 0 with it, since hasImage() looks only at width_.
    PixelBytes().swap(pixels_);
    width_ = height_ = 0;
    xPpm_ = yPpm_ = 0;
}

std::uint8_t* StillImage::row(int r) {
    // With no image height_ is 0, so each index is refused. A pointer handed out is valid only
    // until the pixels are replaced or freed.
    if (r < 0 || r >= height_) {
        return nullptr;
    }
    return pixels_.data() + rowBytes() * static_cast<std::size_t>(r);
}

const std::uint8_t* StillImage::row(int r) const {
    if (r < 0 || r >= height_) {
        return nullptr;
    }
    return pixels_.data() + rowBytes() * static_cast<std::size_t>(r);
}

bool StillImage::readRow(int r, std::span<std::uint8_t> buffer) const {
    const std::uint8_t* p = row(r);
    if (p == nullptr) {
        return false;
    }
    // A shorter buffer gets the start of the row; a longer one keeps its old bytes past
    // rowBytes().
    std::memcpy(buffer.data(), p, std::min(buffer.size(), rowBytes()));
    return true;
}

bool StillImage::writeRow(int r, std::span<const std::uint8_t> buffer) {
    std::uint8_t* p = row(r);
    if (p == nullptr) {
        return false;
    }
    std::memcpy(p, buffer.data(), std::min(buffer.size(), rowBytes()));
    return true;
}

Colour StillImage::pixel(int r, int column) const {
    const std::uint8_t* p = row(r);
    if (p == nullptr || column < 0 || column >= width_) {
        return 0;
    }
    p += static_cast<std::size_t>(column) * 3;
    // Bytes are stored blue, green, red, so red comes from p[2].
    return makeColour(p[2], p[1], p[0]);
}

void StillImage::setPixel(int r, int column, Colour colour) {
    std::uint8_t* p = row(r);
    if (p == nullptr || column < 0 || column >= width_) {
        return;
    }
    p += static_cast<std::size_t>(column) * 3;
    p[0] = static_cast<std::uint8_t>(blueOf(colour));
    p[1] = static_cast<std::uint8_t>(greenOf(colour));
    p[2] = static_cast<std::uint8_t>(redOf(colour));
}

bool StillImage::rotate(int hundredthsOfDegree) {
    if (!hasImage() || (hundredthsOfDegree != 9000 && hundredthsOfDegree != -9000)) {
        return false;
    }
    const int w = width_;
    const int h = height_;
    // The turn needs a second buffer, because a row of the result has a different length from a
    // source row.
    PixelBytes turned;
    if (!allocate(h, w, turned)) {
        return false;
    }
    const bool clockwise = hundredthsOfDegree > 0;
    const std::size_t outRow = static_cast<std::size_t>(h) * 3;
    // Walk the source row by row (sequential reads); each source row becomes one column of the
    // turned image: clockwise, source row y is column h − 1 − y read downwards; counter-
    // clockwise, it is column y read upwards.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = pixels_.data() + rowBytes() * static_cast<std::size_t>(y);
        if (clockwise) {
            // In a 3 × 2 image the top right pixel (x = 2, y = 0) goes to column 2 − 1 − 0 = 1 of
            // row 2, the bottom right corner of the turned image.
            std::uint8_t* dst = turned.data() + static_cast<std::size_t>(h - 1 - y) * 3;
            for (int x = 0; x < w; ++x, src += 3, dst += outRow) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        } else {
            // Starts in the bottom row, w − 1, and moves up one output row per source pixel, so
            // the top left pixel lands at the bottom left.
            std::uint8_t* dst = turned.data() + outRow * static_cast<std::size_t>(w - 1) +
                                static_cast<std::size_t>(y) * 3;
            for (int x = 0; x < w; ++x, src += 3, dst -= outRow) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        }
    }
    pixels_ = std::move(turned);
    width_ = h;
    height_ = w;
    std::swap(xPpm_, yPpm_);
    return true;
}

namespace {

// Source position and weight (in 1/256) of each output coordinate for a bilinear resize with
// pixel centres aligned: out i samples in at (i + 0.5) · in / out − 0.5, clamped to the edges.
struct Tap {
    int index0;
    int index1;
    int weight1;  // weight of index1, 0..256; index0 gets 256 − weight1
};

// Halving 4 samples to 2 gives positions 0.5 and 2.5, so output 0 mixes samples 0 and 1 and output
// 1 mixes samples 2 and 3, each with weight 128. Both indexes stay within 0..in − 1.
std::vector<Tap> taps(int in, int out) {
    std::vector<Tap> t(static_cast<std::size_t>(out));
    for (int i = 0; i < out; ++i) {
        // Fixed point with 16 fractional bits, computed in integers so every platform agrees.
        const long long pos = ((2LL * i + 1) * in * 65536LL) / (2LL * out) - 32768;
        long long base = pos >> 16;
        int frac = static_cast<int>((pos & 0xFFFF) >> 8);
        // Enlarging puts the first outputs before the first sample's centre: 2 samples to 4 gives
        // −0.25 for output 0, which takes sample 0 alone.
        if (pos < 0) {
            base = 0;
            frac = 0;
        }
        int i0 = static_cast<int>(base);
        int i1 = i0 + 1;
        // At the far edge i0 + 1 would lie past the last sample, so both indexes become that
        // sample. A single input sample always ends up here or at index 0.
        if (i0 >= in - 1) {
            i0 = i1 = in - 1;
            frac = 0;
        }
        t[static_cast<std::size_t>(i)] = {i0, i1, frac};
    }
    return t;
}

}  // namespace

// The resolution is not rescaled: xPpm_ and yPpm_ keep their values while the pixel counts change.
bool StillImage::resize(int width, int height) {
    if (!hasImage() || width <= 0 || height <= 0) {
        return false;
    }
    PixelBytes out;
    if (!allocate(width, height, out)) {
        return false;
    }
    const std::vector<Tap> xs = taps(width_, width);
    const std::vector<Tap> ys = taps(height_, height);
    const std::size_t outRow = static_cast<std::size_t>(width) * 3;
    // Separable: each output row is first blended from its two source rows (a whole-row loop),
    // then, when the width changes, interpolated along the row.
    std::vector<std::uint8_t> blended(rowBytes());
    for (int y = 0; y < height; ++y) {
        const Tap& ty = ys[static_cast<std::size_t>(y)];
        std::uint8_t* dst = out.data() + outRow * static_cast<std::size_t>(y);
        // With an unchanged width the blended row is already the result and goes straight into the
        // output. Otherwise it has the old width and needs the side buffer.
        std::uint8_t* vertical = width == width_ ? dst : blended.data();
        kernels::blendRows(row(ty.index0), row(ty.index1), rowBytes(), ty.weight1, vertical);
        if (width == width_) {
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const Tap& tx = xs[static_cast<std::size_t>(x)];
            const std::uint8_t* a = vertical + static_cast<std::size_t>(tx.index0) * 3;
            const std::uint8_t* b = vertical + static_cast<std::size_t>(tx.index1) * 3;
            const int w1 = tx.weight1;
            for (std::size_t k = 0; k < 3; ++k) {
                // The weights sum to 256 and 128 rounds to nearest: a = 10, b = 20, w1 = 64 gives
                // (1920 + 1280 + 128) >> 8 = 13.
                dst[static_cast<std::size_t>(x) * 3 + k] =
                    static_cast<std::uint8_t>((a[k] * (256 - w1) + b[k] * w1 + 128) >> 8);
            }
        }
    }
    pixels_ = std::move(out);
    width_ = width;
    height_ = height;
    return true;
}

bool StillImage::trim(int left, int top, int width, int height) {
    // Comparing left with width_ − width avoids overflow in left + width. In a 100-pixel row a
    // width of 40 allows left up to 60; a width above 100 makes the limit negative and is refused.
    if (!hasImage() || width <= 0 || height <= 0 || left < 0 || top < 0 || left > width_ - width ||
        top > height_ - height) {
        return false;
    }
    if (left == 0 && top == 0 && width == width_ && height == height_) {
        return true;
    }
    PixelBytes out;
    if (!allocate(width, height, out)) {
        return false;
    }
    const std::size_t outRow = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.data() + outRow * static_cast<std::size_t>(y),
                    row(top + y) + static_cast<std::size_t>(left) * 3, outRow);
    }
    pixels_ = std::move(out);
    width_ = width;
    height_ = height;
    return true;
}

void StillImage::sharpen(int strength) {
    if (!hasImage() || strength <= 0) {
        return;
    }
    std::vector<std::int16_t> scratch;
    // Rows have no padding, so the stride is rowBytes().
    kernels::sharpen(pixels_.data(), width_, height_, rowBytes(), strength, scratch);
}

}  // namespace korvane::capture
