// The preview's frame as the camera sent it, kept to be drawn as the display's 32-bit pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decode/picture_turn.h"

namespace korvane {
struct JpegDecoder;
}

namespace korvane::camera {

// One frame the preview read (Read_CameraPictureFrame), kept as the camera sent it: the
// compressed bytes with their parsed headers, or the YUY2 frame of an uncompressed stream. It is
// drawn as 32-bit pixels (bytes blue, green, red, 0xFF, the colours of the 24-bit format; rows
// top-down) as often as asked, until the next read replaces it: the whole picture upright or
// turned, or a window of the upright picture. The display draws the window it shows straight
// into the window system's own picture, so a frame's pixels are made once, where they are shown;
// the whole picture is drawn only for the readers that ask for it. Reads allocate only when a
// frame is larger than any held before.
class PictureFrame {
  public:
    PictureFrame();
    ~PictureFrame();
    PictureFrame(const PictureFrame&) = delete;
    PictureFrame& operator=(const PictureFrame&) = delete;

    bool held() const { return kind_ != Kind::kNone; }
    int width() const { return held() ? width_ : 0; }  // of the upright frame
    int height() const { return held() ? height_ : 0; }

    // The whole picture, turned by `turn` (a turned picture is height() wide), into `output`
    // with rows `stride` bytes apart. False, with nothing written, when no frame is held, the
    // turn is none of the three or `stride` is below 4 × the picture's width. The pixels of a
    // last, partial block row of a compressed frame (a height not a multiple of 8) are left as
    // they were.
    bool draw(std::uint8_t* output, std::size_t stride, PictureTurn turn);

    // A window of the upright picture: `output` holds its top-left pixel, rows `stride` bytes
    // apart; nothing outside the window is written. False, with nothing written, when no frame
    // is held, the window is empty or reaches outside the frame, or `stride` is below 4 × its
    // width.
    bool drawWindow(std::uint8_t* output, std::size_t stride, const PictureWindow& window);

    // Forgets the frame held.
    void clear() { kind_ = Kind::kNone; }

    // Holds a copy of a compressed frame of `width` × `height` and parses its headers; false
    // (holding nothing) when its memory cannot be had or its headers do not describe that size.
    bool holdCompressed(const std::uint8_t* bytes, std::size_t length, int width, int height);
    // Holds a copy of a YUY2 frame of `width` × `height` (width even); false (holding nothing)
    // when its memory cannot be had.
    bool holdYuy2(const std::uint8_t* yuy2, int width, int height);

  private:
    enum class Kind { kNone, kCompressed, kYuy2 };
    // Room for `length` bytes, keeping the memory held when it is large enough.
    bool reserve(std::size_t length);

    Kind kind_ = Kind::kNone;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
    int width_ = 0;
    int height_ = 0;
    JpegDecoder* decoder_ = nullptr;  // its own, so that the link's other reads never touch it
};

}  // namespace korvane::camera
