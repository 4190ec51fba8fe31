// Frame buffers and their bitmap headers.
#include "preview/frame_buffer.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace korvane::preview {

// Builds bitmap headers and owns the pixel memory of the frames. A header from DisplayFrameHeader
// or CaptureFrameHeader goes to FrameBuffer::create, which checks it, sizes the rows with
// BitmapRowBytes and takes zeroed memory from a FrameMemory. PictureBuffer draws on the same
// interface but has a fixed size and needs no header. Both report failure by returning false, and
// create must succeed before pixels are used.
std::int32_t PixelsPerMetre(std::int32_t dpi) {
    // The product in double precision, then truncated, so that the integer settings map to
    // the same numbers a bitmap header has always carried (96 → 3782, 120 → 4728).
    const double metres = std::trunc(static_cast<double>(dpi) * 39.4);
    // Clamped before the cast, since converting an out-of-range double to an integer is undefined
    // behaviour.
    if (metres >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (metres <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(metres);
}

BitmapInfoHeader DisplayFrameHeader() {
    BitmapInfoHeader h;
    h.width = camera::kLiveWidth;
    h.height = camera::kLiveHeight;
    h.planes = 1;
    h.bitCount = camera::kLiveBitsPerPixel;
    return h;
}

BitmapInfoHeader CaptureFrameHeader(std::int32_t horizontalDpi, std::int32_t verticalDpi) {
    BitmapInfoHeader h = DisplayFrameHeader();
    h.sizeImage = static_cast<std::uint32_t>(camera::kLiveFrameBytes);
    h.xPelsPerMeter = PixelsPerMetre(horizontalDpi);
    h.yPelsPerMeter = PixelsPerMetre(verticalDpi);
    return h;
}

std::size_t BitmapRowBytes(const BitmapInfoHeader& header) {
    if (header.width <= 0) {
        return 0;
    }
    const std::size_t bits = static_cast<std::size_t>(header.width) * header.bitCount;
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, giving 4 words or 16
    // bytes; 640 pixels give exactly 1920.
    return (bits + 31) / 32 * 4;
}

namespace {

class HeapFrameMemory final : public FrameMemory {
  public:
    std::unique_ptr<std::uint8_t[]> allocate(std::size_t bytes) override {
        // The nothrow form yields nullptr instead of an exception, which the create methods test
        // for; the trailing parentheses zero the bytes.
        return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]());
    }
};

}  // namespace

FrameMemory& heapFrameMemory() {
    static HeapFrameMemory memory;
    return memory;
}

bool FrameBuffer::create(const BitmapInfoHeader& header, FrameMemory& memory) {
    // The old memory goes before the header is checked, so even a rejected header invalidates
    // pointers obtained earlier.
    bits_.reset();
    bytes_ = rowBytes_ = 0;
    width_ = height_ = 0;
    // Only the frames' own kind of bitmap: 24 bits, bottom-up, a sane size.
    constexpr std::int32_t kLargestSide = 1 << 15;
    // The side limit also bounds the size: 98304 bytes by 32768 rows still fits an unsigned 32-bit
    // count.
    if (header.bitCount != camera::kLiveBitsPerPixel || header.planes != 1 ||
        header.compression != 0 || header.width <= 0 || header.height <= 0 ||
        header.width > kLargestSide || header.height > kLargestSide) {
        return false;
    }
    const std::size_t row = BitmapRowBytes(header);
    const std::size_t total = row * static_cast<std::size_t>(header.height);
    bits_ = memory.allocate(total);
    if (!bits_) {
        return false;
    }
    bytes_ = total;
    rowBytes_ = row;
    width_ = header.width;
    height_ = header.height;
    return true;
}

bool PictureBuffer::create(FrameMemory& memory) {
    // A repeated call keeps the existing memory and its pixels.
    if (!bits_) {
        bits_ = memory.allocate(camera::kLivePictureBytes);
    }
    return bits_ != nullptr;
}

std::uint8_t* FrameBuffer::pictureRow(int y) {
    // Without as_const this overload would call itself forever.
    return const_cast<std::uint8_t*>(std::as_const(*this).pictureRow(y));
}

const std::uint8_t* FrameBuffer::pictureRow(int y) const {
    if (!bits_ || y < 0 || y >= height_) {
        return nullptr;
    }
    // Flips the row order: with 480 rows of 1920 bytes, y = 0 starts at byte 919680 and y = 479 at
    // byte 0.
    return bits_.get() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes_;
}

}  // namespace korvane::preview
