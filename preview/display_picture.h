// The display window's state apart from the window: the live picture the preview decodes into,
// the 24-bit frame made from it on demand, and the paint plan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "camera/camera_link.h"
#include "platform/geometry.h"
#include "preview/frame_buffer.h"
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
    geometry::PointF map(geometry::PointF p) const {
        return {m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy};
    }
};

// What one paint of the display window draws, in the upright frame's stored coordinates.
struct PaintPlan {
    bool draw = false;
    // The frame buffer's pixels to draw, in the coordinates of its memory: x to the right, y
    // counting stored rows, so row 0 is the bottom row of the picture. Always inside the frame.
    geometry::Rect source;
    // Where they go: from those memory coordinates (pixel corners) to window pixels.
    AffineMap toWindow;
};

// The same paint in the live picture's own pixels (upright or turned, rows top-down): the
// rectangle of it to draw and the map from its pixel corners to window pixels, a plain 1:1 offset
// for an upright picture and a scale for a turned one (the turn is already in the picture).
struct PicturePlan {
    bool draw = false;
    geometry::Rect source;
    AffineMap toWindow;
};

// `plan` (stored upright-frame coordinates) for a picture turned by `turn`.
PicturePlan pictureRectPlan(const PaintPlan& plan, PictureTurn turn);

// The picture's turn for an orientation: upright for upright and for an unknown one.
PictureTurn pictureTurn(settings::Orientation orientation);

// The display window's own state, apart from the window itself: the frame every preview tick
// reads, kept as the camera sent it (camera::PictureFrame); the live picture, that frame in the
// 32-bit form the display paints, already turned; the 24-bit bottom-up frame that the face keys and
// the live check read; the corner points of the turned paints; and the point of the last
// left-button press. An upright paint decodes the part of the frame it shows straight into the
// window system's picture (drawWindow), one pass from the decoded blocks to the shown pixels, so
// the live picture and the 24-bit frame are made from the frame only when something asks for them:
// a turned paint (which scales), the face keys, the live check once a second. How the picture is
// turned is the settings record's: a read notes the orientation, and a paint after it changed
// draws the picture anew. It exists from program start; its window (CDisplayWindow) is made by the
// first preview tick.
class DisplayPicture {
  public:
    DisplayPicture();
    DisplayPicture(const DisplayPicture&) = delete;
    DisplayPicture& operator=(const DisplayPicture&) = delete;

    // Fills m_BitmapInfo (the 24-bit frame's header) and makes the live picture. Returns 1 when
    // it exists, else 0. Once it exists it is kept (its memory is where frames are read and
    // painted from).
    int CreateFrameBuffer(FrameMemory& memory = heapFrameMemory());

    // The live picture's pixels, brought up to the frame read last: 1228800 bytes, or nullptr
    // until it exists.
    std::uint8_t* bits();

    // Reads one frame from `link` and keeps it, to be shown turned as `orientation` says
    // (upright when it is unknown). Returns the read's result; a failed read leaves the frame
    // shown as it was. Without a picture nothing is read (1); a frame of another size than the
    // live frame's is not kept (1).
    int readFrame(camera::CameraLink& link, settings::Orientation orientation);

    // Whether the frame read last is held to be drawn straight where it is shown (drawWindow);
    // false before the first read and after showFrame.
    bool frameHeld() const { return frame_.held(); }

    // Decodes the window of the upright frame read last straight into `output` (its top-left
    // pixel; rows `stride` bytes apart), as the live picture holds those pixels upright. False,
    // with nothing written, when no frame is held or the window is not inside it.
    bool drawWindow(std::uint8_t* output, std::size_t stride, const PictureWindow& window);

    // The live frame as 24-bit bottom-up rows of the upright frame (640 × 480, 1920-byte rows,
    // m_BitmapInfo), made from the picture now; nullptr without a picture or when its memory
    // cannot be had. Valid until the next call. Its memory is made at the first ask and kept.
    const FrameBuffer* liveFrame();

    // Lays a 24-bit bottom-up frame (the layout liveFrame gives) into the live picture, turned by
    // `turn`. Returns false without a picture or when `frame` is not a live frame.
    bool showFrame(const FrameBuffer& frame, PictureTurn turn);

    // Brings the live picture up to the frame read last, turned by `turn` (also when the
    // orientation changed since the read). Returns whether the picture now holds it in `turn`.
    bool turnTo(PictureTurn turn);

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

    geometry::Point m_DownPoint;    // last left-button press, in window pixels
    BitmapInfoHeader m_BitmapInfo;  // the header of the 24-bit frame liveFrame() makes
    PictureBuffer m_Picture;        // the live picture, as the display shows it
    std::array<geometry::Point, 3> m_Rotate90;
    std::array<geometry::Point, 3> m_Rotate270;

  private:
    // The live picture brought up to the frame read last, in the turn of that read.
    void refresh();

    camera::PictureFrame frame_;  // the frame read last, as the camera sent it
    PictureTurn readTurn_ = PictureTurn::kUpright;
    bool pictureStale_ = false;  // frame_ is newer than the live picture
    FrameBuffer liveFrame_;      // the 24-bit frame, made at the first ask
    FrameMemory* memory_ = &heapFrameMemory();
};

// The display window's size when the first preview tick makes it: 640 × 480 upright, else
// 480 × 600.
geometry::Size DisplayWindowSize(settings::Orientation orientation);

}  // namespace korvane::preview
