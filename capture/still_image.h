// The still in memory: a 24-bit bottom-up picture with its resolution, and its colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace korvane::capture {

// A colour as the still's pixel operations pass it: 0x00BBGGRR, red in the low byte.
using Colour = std::uint32_t;

constexpr Colour makeColour(int red, int green, int blue) {
    return static_cast<Colour>(red & 0xFF) | static_cast<Colour>(green & 0xFF) << 8 |
           static_cast<Colour>(blue & 0xFF) << 16;
}
constexpr int redOf(Colour c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int greenOf(Colour c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int blueOf(Colour c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// What describes a frame handed to StillImage::load: the fields of a device-independent
// bitmap's header that matter. A positive height means rows stored bottom-up (as the frame
// buffers keep them), a negative one top-down; rows are padded to whole 32-bit words.
struct FrameHeader {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
};

// Storage for pixels that every operation overwrites whole: no zeroing when it grows.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// The sharpening strengths the still path uses (200 weakest, 900 strongest). Any positive
// strength works; the amount added back is strength / 1000 of the detail.
inline constexpr int kSharpenStrengths[4] = {200, 250, 600, 900};

// The station's still: at most one 24-bit image held in memory, with the resolution it was
// loaded with.
//
// Row order: row 0 is the TOP row of the picture, and rows follow downwards. Each row holds
// width × 3 bytes, blue, green, red per pixel, with no padding. Every operation keeps this order,
// so "row r" means the same in every caller.
//
// Operations that cannot get memory, or are given a rectangle or size that does not fit, return
// false and leave the image as it was.
class StillImage {
  public:
    StillImage() = default;
    StillImage(const StillImage&) = default;
    StillImage& operator=(const StillImage&) = default;
    StillImage(StillImage&&) noexcept = default;
    StillImage& operator=(StillImage&&) noexcept = default;

    // Load from frame: a copy of the 24-bit frame `bits` (`bytes` long) that `header`
    // describes, with the header's resolution. False (and no image) when the header does not
    // describe a 24-bit picture that fits in `bytes`, or memory runs out.
    bool load(const FrameHeader& header, const std::uint8_t* bits, std::size_t bytes);
    // A blank image of the given size (every byte `fill`). False when memory runs out.
    bool create(int width, int height, std::int32_t xPelsPerMeter, std::int32_t yPelsPerMeter,
                std::uint8_t fill = 0);

    // Free: no image held afterwards, its memory released.
    void free();
    bool hasImage() const { return width_ > 0; }

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t rowBytes() const { return static_cast<std::size_t>(width_) * 3; }
    std::int32_t xPelsPerMeter() const { return xPpm_; }
    std::int32_t yPelsPerMeter() const { return yPpm_; }
    void setResolution(std::int32_t x, std::int32_t y) {
        xPpm_ = x;
        yPpm_ = y;
    }

    // The bytes of row `row` (see Row order); nullptr outside the image.
    std::uint8_t* row(int row);
    const std::uint8_t* row(int row) const;
    // All rows, top row first.
    std::span<const std::uint8_t> bytes() const { return pixels_; }

    // Read row / write row: copies min(buffer size, rowBytes()) bytes. False outside the image.
    bool readRow(int row, std::span<std::uint8_t> buffer) const;
    bool writeRow(int row, std::span<const std::uint8_t> buffer);

    // Read pixel / write pixel at (row, column) as 0x00BBGGRR. Reading outside the image gives
    // 0; writing outside it does nothing.
    Colour pixel(int row, int column) const;
    void setPixel(int row, int column, Colour colour);

    // Rotate the whole image by +9000 or -9000 hundredths of a degree: +9000 turns it clockwise
    // (the top row becomes the right-hand column, as the display window shows rotation setting
    // 1), -9000 counter-clockwise. Width and height swap, and so does the resolution. Other
    // angles are refused.
    bool rotate(int hundredthsOfDegree);

    // Resize to width × height by bilinear interpolation (pixel centres aligned, edges
    // repeated): between rows first, then along the rows, each step rounded to whole values.
    bool resize(int width, int height);

    // Trim: the image becomes the rectangle (left, top, width, height), which must lie inside
    // it.
    bool trim(int left, int top, int width, int height);

    // Sharpen in place with `strength` (see kSharpenStrengths): an unsharp mask on the
    // brightness, the same amount added to blue, green and red so the colours do not shift, each
    // clamped to 0..255. A strength of 0 or below changes nothing.
    void sharpen(int strength);

  private:
    bool allocate(int width, int height, PixelBytes& into) const;

    int width_ = 0;
    int height_ = 0;
    std::int32_t xPpm_ = 0;
    std::int32_t yPpm_ = 0;
    PixelBytes pixels_;
};

}  // namespace korvane::capture
