// The display window's state apart from the window: frame buffer, rotation, paint plan.
#pragma once

#include <array>
#include <cstdint>

#include "preview/frame_buffer.h"
#include "preview/geometry.h"
#include "settings/orientation.h"

namespace korvane::preview {

// The display window's size while the picture is turned: the turned paints fill it.
inline constexpr int kTurnedWidth = settings::Orientation::clockwise().displayWindow().width;
inline constexpr int kTurnedHeight = settings::Orientation::clockwise().displayWindow().height;

// The part of the picture the operator sees, in pixels of the picture as shown (for a turned
// picture, of the turned frame): the main window's m_CropLeft, m_CropTop, m_CropWidth and
// m_CropHeight.
struct CropRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// An affine map in the convention of QTransform: x' = m11·x + m21·y + dx, y' = m12·x + m22·y + dy.
struct AffineMap {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    PointF map(PointF p) const { return {m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy}; }
};

// What one paint of the display window draws.
struct PaintPlan {
    bool draw = false;
    // The frame buffer's pixels to draw, in the coordinates of its memory: x to the right, y
    // counting stored rows, so row 0 is the bottom row of the picture. Always inside the frame.
    PixelRect source;
    // Where they go: from those memory coordinates (pixel corners) to window pixels.
    AffineMap toWindow;
};

// The display window's own state, apart from the window itself: the display frame buffer that
// every preview tick reads a frame into, the corner points of the turned paints, and the point
// of the last left-button press. How the picture is turned is the settings record's, read at
// each paint. It exists from program start; its window
// (CDisplayWindow) is made by the first preview tick.
class DisplayPicture {
  public:
    DisplayPicture();
    DisplayPicture(const DisplayPicture&) = delete;
    DisplayPicture& operator=(const DisplayPicture&) = delete;

    // Fills m_BitmapInfo and makes the display frame buffer. Returns 1 when the buffer exists,
    // else 0. Once it exists it is kept (its memory is where frames are read and painted from).
    int CreateFrameBuffer(FrameMemory& memory = heapFrameMemory());

    // The buffer's pixels (m_Bits): 921600 bytes, or nullptr until the buffer exists.
    std::uint8_t* bits() { return m_Bitmap.bits(); }
    const std::uint8_t* bits() const { return m_Bitmap.bits(); }

    // What a paint draws with the preview on or off, the main window's crop rectangle and the
    // picture's orientation.
    // Upright: the crop block 1:1 at the window's origin. Turned: the crop rectangle read from
    // the frame with its left/top and width/height swapped (the crop is in turned-picture
    // coordinates), its top-left, top-right and bottom-left corners sent to the three points of
    // m_Rotate90 or m_Rotate270, which scales it to 480 × 600. Parts of the crop outside the
    // frame are not drawn; an empty crop, an unknown orientation, a stopped preview or a missing
    // buffer draw nothing.
    PaintPlan planPaint(bool previewOn, const CropRect& crop,
                        settings::Orientation orientation) const;

    Point m_DownPoint;              // last left-button press, in window pixels
    BitmapInfoHeader m_BitmapInfo;  // the display frame buffer's header
    FrameBuffer m_Bitmap;           // the display frame buffer
    std::array<Point, 3> m_Rotate90;
    std::array<Point, 3> m_Rotate270;
};

// The display window's size when the first preview tick makes it: 640 × 480 upright, else
// 480 × 600.
Size DisplayWindowSize(settings::Orientation orientation);

}  // namespace korvane::preview
