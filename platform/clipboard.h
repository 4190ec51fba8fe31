// The desktop's clipboard as the still path uses it, and the picture it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::platform {

// A 24-bit picture handed to the clipboard: rows of blue, green, red bytes, `stride` bytes apart,
// top row first, with its resolution in pixels per metre.
struct ClipboardPicture {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    const std::uint8_t* pixels = nullptr;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
};

// The desktop's clipboard as the still path uses it.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Whether the clipboard can be had now (the still path asks before it takes a still and
    // beeps when it cannot). Desktops that need no opening step answer whether a clipboard
    // exists at all.
    virtual bool open() = 0;
    // Places the picture on the clipboard as an image, replacing what it held. False when it
    // could not.
    virtual bool copyPicture(const ClipboardPicture& picture) = 0;
};

}  // namespace korvane::platform
