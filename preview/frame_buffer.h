// Frame buffers: 24-bit bottom-up bitmaps, and the display's 32-bit live picture, made once and
// kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "camera/camera_properties.h"
#include "decode/picture_turn.h"

namespace korvane::preview {

// The live picture's frames are camera::kLiveWidth × camera::kLiveHeight pixels, 24 bits (blue,
// green, red), rows stored bottom-up (camera/camera_properties.h), as the capture's frame read
// writes them. The preview keeps its frames as the display shows them instead (PictureBuffer).

// The header of a device-independent bitmap (the 40-byte BITMAPINFOHEADER layout): what a frame
// buffer's memory holds. A positive height means the rows are stored bottom-up.
struct BitmapInfoHeader {
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;  // 0: plain RGB
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;

    bool operator==(const BitmapInfoHeader&) const = default;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// Dots per inch as pixels per metre: dpi × 39.4, truncated toward zero (96 gives 3782). Values
// beyond the 32-bit range saturate.
std::int32_t PixelsPerMetre(std::int32_t dpi);

// The display frame buffer's header: 640 × 480, 24 bits, image size 0, no resolution.
BitmapInfoHeader DisplayFrameHeader();
// The capture frame buffer's header: as the display's, with the image size 921600 and the
// resolution of the configured dots per inch.
BitmapInfoHeader CaptureFrameHeader(std::int32_t horizontalDpi, std::int32_t verticalDpi);

// Bytes in one stored row of a bitmap: whole 32-bit words.
std::size_t BitmapRowBytes(const BitmapInfoHeader& header);

// Where frame-buffer memory comes from. The station's is the heap; a test's may refuse.
class FrameMemory {
  public:
    virtual ~FrameMemory() = default;
    // `bytes` bytes set to zero, aligned for any scalar type; nullptr when there is no memory.
    virtual std::unique_ptr<std::uint8_t[]> allocate(std::size_t bytes) = 0;
};

FrameMemory& heapFrameMemory();

// The memory of one 24-bit bottom-up bitmap, made once and kept. Before it is created (or when
// creating it failed) bits() is nullptr and nothing may be written through it.
class FrameBuffer {
  public:
    FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Allocates zeroed pixels for `header` (24 bits, positive width and height). Returns whether
    // the buffer exists afterwards; a failed creation leaves no buffer.
    bool create(const BitmapInfoHeader& header, FrameMemory& memory = heapFrameMemory());

    bool valid() const { return bits_ != nullptr; }
    std::uint8_t* bits() { return bits_.get(); }
    const std::uint8_t* bits() const { return bits_.get(); }
    std::size_t byteCount() const { return bytes_; }
    std::size_t rowBytes() const { return rowBytes_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The stored bytes of picture row `y`, counted from the top of the picture (the last row
    // in memory); nullptr without a buffer or outside the picture.
    std::uint8_t* pictureRow(int y);
    const std::uint8_t* pictureRow(int y) const;

  private:
    std::unique_ptr<std::uint8_t[]> bits_;
    std::size_t bytes_ = 0;
    std::size_t rowBytes_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// The display's live picture: camera::kLiveWidth × camera::kLiveHeight pixels of 32 bits (bytes
// blue, green, red, 0xFF: QImage::Format_RGB32 on a little-endian machine, what the raster backing
// store holds), rows top-down with no gap, upright or turned (then 480 wide and 640 high), in the
// same memory either way. The preview's frame read writes it and the display paints from it.
// Before it is created (or when creating it failed) bits() is nullptr.
class PictureBuffer {
  public:
    PictureBuffer() = default;
    PictureBuffer(const PictureBuffer&) = delete;
    PictureBuffer& operator=(const PictureBuffer&) = delete;

    // Allocates the zeroed pixels once; returns whether the buffer exists afterwards.
    bool create(FrameMemory& memory = heapFrameMemory());

    bool valid() const { return bits_ != nullptr; }
    std::uint8_t* bits() { return bits_.get(); }
    const std::uint8_t* bits() const { return bits_.get(); }
    std::size_t byteCount() const { return bits_ ? camera::kLivePictureBytes : 0; }

    // How the pixels it holds are laid out: the turn of the last frame written into it.
    PictureTurn turn() const { return turn_; }
    void setTurn(PictureTurn turn) { turn_ = turn; }
    int width() const { return turnedWidth(turn_, camera::kLiveWidth, camera::kLiveHeight); }
    int height() const { return turnedHeight(turn_, camera::kLiveWidth, camera::kLiveHeight); }
    std::size_t stride() const { return static_cast<std::size_t>(width()) * 4; }

  private:
    std::unique_ptr<std::uint8_t[]> bits_;
    PictureTurn turn_ = PictureTurn::kUpright;
};

}  // namespace korvane::preview
