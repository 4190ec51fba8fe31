// The preview's held frame and its draws.
#include "camera/picture_frame.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "decode/jpeg_decoder.h"
#include "decode/pixel_convert.h"

namespace korvane::camera {

// Keeps a copy of one camera frame, compressed or YUY2, and converts it to 32-bit pixels on each
// draw. Both hold methods mark the old frame as gone first and set the new kind last, so a failure
// at any step leaves nothing to draw. They share one byte buffer, which is replaced only when a
// frame needs more room, and a decoder that is created with the first compressed frame and then
// reused.
PictureFrame::PictureFrame() = default;

PictureFrame::~PictureFrame() {
    // Runs before the members are destroyed, so the bytes the decoder points to still exist here.
    if (decoder_ != nullptr) {
        Jpeg_DestroyDecoder(&decoder_);
    }
}

bool PictureFrame::reserve(std::size_t length) {
    if (bytes_ && capacity_ >= length) {
        return true;
    }
    // The decoder keeps a pointer into the bytes it parsed last: it forgets them before they go.
    if (decoder_ != nullptr) {
        Jpeg_ReleaseFrame(decoder_);
    }
    // The new block is allocated before the old one is freed, so both exist for a moment. On
    // failure the old block is gone too and the capacity drops to 0.
    bytes_.reset(new (std::nothrow) std::uint8_t[length]);
    capacity_ = bytes_ ? length : 0;
    return static_cast<bool>(bytes_);
}

bool PictureFrame::holdCompressed(const std::uint8_t* bytes, std::size_t length, int width,
                                  int height) {
    kind_ = Kind::kNone;
    // The parser takes a 32-bit length, hence the upper limit. reserve comes last, so bad
    // arguments leave the memory alone.
    if (bytes == nullptr || length == 0 || length > UINT32_MAX || !reserve(length)) {
        return false;
    }
    if (decoder_ == nullptr && Jpeg_CreateDecoder(&decoder_, kJpegOutputYuv422) != 0) {
        return false;
    }
    std::memcpy(bytes_.get(), bytes, length);
    int w = 0;
    int h = 0;
    if (Jpeg_ParseHeaders(decoder_, bytes_.get(), static_cast<std::uint32_t>(length), &w, &h) !=
            0 ||
        w != width || h != height) {
        Jpeg_ReleaseFrame(decoder_);
        return false;
    }
    width_ = width;
    height_ = height;
    kind_ = Kind::kCompressed;
    return true;
}

bool PictureFrame::holdYuy2(const std::uint8_t* yuy2, int width, int height) {
    kind_ = Kind::kNone;
    if (yuy2 == nullptr || width <= 0 || height <= 0 || width % 2 != 0) {
        return false;
    }
    // Widened before multiplying, so the product is not computed in int; 640 × 480 needs 614400
    // bytes.
    const std::size_t length =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
    if (!reserve(length)) {
        return false;
    }
    std::memcpy(bytes_.get(), yuy2, length);
    width_ = width;
    height_ = height;
    kind_ = Kind::kYuy2;
    return true;
}

bool PictureFrame::draw(std::uint8_t* output, std::size_t stride, PictureTurn turn) {
    // Dividing the stride avoids a multiplication that could wrap.
    if (!held() || output == nullptr ||
        (turn != PictureTurn::kUpright && turn != PictureTurn::kClockwise &&
         turn != PictureTurn::kCounterClockwise) ||
        stride / 4 < static_cast<std::size_t>(turnedWidth(turn, width_, height_))) {
        return false;
    }
    if (kind_ == Kind::kCompressed) {
        return Jpeg_DecodeFrameXrgb32(decoder_, output, stride, turn) == 0;
    }
    Convert_Yuy2ToXrgb32(output, stride, width_, height_, bytes_.get(), turn);
    return true;
}

bool PictureFrame::drawWindow(std::uint8_t* output, std::size_t stride,
                              const PictureWindow& window) {
    // Subtracting keeps left + width from overflowing: in a frame 640 wide, left 600 leaves 40, so
    // a width of 41 is refused.
    if (!held() || output == nullptr || window.left < 0 || window.top < 0 || window.width <= 0 ||
        window.height <= 0 || window.width > width_ - window.left ||
        window.height > height_ - window.top ||
        stride / 4 < static_cast<std::size_t>(window.width)) {
        return false;
    }
    if (kind_ == Kind::kCompressed) {
        return Jpeg_DecodeWindowXrgb32(decoder_, output, stride, window) == 0;
    }
    Convert_Yuy2WindowToXrgb32(output, stride, width_, height_, bytes_.get(), window);
    return true;
}

}  // namespace korvane::camera
