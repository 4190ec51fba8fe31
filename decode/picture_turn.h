// How a 32-bit picture is turned against the frame it is made from.
#pragma once

namespace korvane {

// A frame of w × h pixels as a picture: upright (w × h), or turned by 90 degrees (h × w).
// Clockwise: frame pixel (x, y) becomes picture pixel (h − 1 − y, x), so the frame's top edge
// runs down the picture's right edge. Counter-clockwise: (x, y) becomes (y, w − 1 − x), the top
// edge up the picture's left edge.
enum class PictureTurn { kUpright, kClockwise, kCounterClockwise };

// A rectangle of an upright picture's pixels: columns left .. left + width − 1, rows top ..
// top + height − 1, rows counted from the top.
struct PictureWindow {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The picture's width and height for a frame of `w` × `h`.
inline constexpr int turnedWidth(PictureTurn turn, int w, int h) {
    return turn == PictureTurn::kUpright ? w : h;
}
inline constexpr int turnedHeight(PictureTurn turn, int w, int h) {
    return turn == PictureTurn::kUpright ? h : w;
}

}  // namespace korvane
