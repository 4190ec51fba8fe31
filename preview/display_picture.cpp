// The display window's state and the geometry of its upright and turned paints.
#include "preview/display_picture.h"

#include <algorithm>

#include "camera/camera_properties.h"
#include "preview/display_copy.h"

namespace korvane::preview {

// Keeps the frame read last from the camera and makes other forms of it only when asked. A read
// just marks the 32-bit picture stale; bits, liveFrame and turnTo redraw it from frame_, while
// drawWindow skips it. showFrame goes the other way and makes a given 24-bit frame the picture's
// content. Painting is planned apart from pixels: planPaint gives a rectangle and map in stored
// upright rows, and pictureRectPlan restates them for the picture's own turn. CreateFrameBuffer
// must succeed first, or reads, plans and conversions yield nothing.
DisplayPicture::DisplayPicture()
    : m_Rotate90{{{kTurnedWidth, 0}, {kTurnedWidth, kTurnedHeight}, {0, 0}}},
      m_Rotate270{{{0, kTurnedHeight}, {0, 0}, {kTurnedWidth, kTurnedHeight}}} {}

// The memory source is remembered because liveFrame takes its own buffer from it later, so
// `memory` must outlive that first call.
int DisplayPicture::CreateFrameBuffer(FrameMemory& memory) {
    m_BitmapInfo = DisplayFrameHeader();
    memory_ = &memory;
    return m_Picture.create(memory) ? 1 : 0;
}

PictureTurn pictureTurn(settings::Orientation orientation) {
    switch (orientation.turn()) {
        case settings::Orientation::Turn::Clockwise:
            return PictureTurn::kClockwise;
        case settings::Orientation::Turn::CounterClockwise:
            return PictureTurn::kCounterClockwise;
        case settings::Orientation::Turn::Upright:
        case settings::Orientation::Turn::Unknown:
            break;
    }
    return PictureTurn::kUpright;
}

int DisplayPicture::readFrame(camera::CameraLink& link, settings::Orientation orientation) {
    if (!m_Picture.valid()) {
        return camera::kFailed;
    }
    int length = 0;
    const int result = link.readPicture(frame_, &length);
    // Returning here leaves readTurn_ and pictureStale_ as the previous read set them.
    if (result != camera::kDone) {
        return result;
    }
    if (frame_.width() != camera::kLiveWidth || frame_.height() != camera::kLiveHeight) {
        // Not a frame the picture can show: the picture shows what it held.
        frame_.clear();
        // Cleared together with frame_: a stale mark with no frame held would make refresh look
        // for pixels that are gone.
        pictureStale_ = false;
        return camera::kFailed;
    }
    // Only noted here; refresh uses this turn, while a paint passes its current one to turnTo.
    readTurn_ = pictureTurn(orientation);
    pictureStale_ = true;
    return result;
}

// Leaves pictureStale_ alone, so after a direct upright paint the picture is still redrawn when
// something asks for it.
bool DisplayPicture::drawWindow(std::uint8_t* output, std::size_t stride,
                                const PictureWindow& window) {
    return frame_.drawWindow(output, stride, window);
}

void DisplayPicture::refresh() {
    // If the draw fails, pictureStale_ stays set and the next call tries again.
    if (pictureStale_) {
        turnTo(readTurn_);
    }
}

std::uint8_t* DisplayPicture::bits() {
    refresh();
    return m_Picture.bits();
}

const FrameBuffer* DisplayPicture::liveFrame() {
    if (!m_Picture.valid()) {
        return nullptr;
    }
    if (!liveFrame_.valid() && !liveFrame_.create(DisplayFrameHeader(), *memory_)) {
        return nullptr;
    }
    // Must come before the picture's turn is read below, since a redraw can change that turn.
    refresh();
    frameFromPicture(m_Picture.bits(), m_Picture.turn(), camera::kLiveWidth, camera::kLiveHeight,
                     liveFrame_.bits(), liveFrame_.rowBytes());
    return &liveFrame_;
}

bool DisplayPicture::showFrame(const FrameBuffer& frame, PictureTurn turn) {
    if (!m_Picture.valid() || !frame.valid() || frame.width() != camera::kLiveWidth ||
        frame.height() != camera::kLiveHeight) {
        return false;
    }
    pictureFromFrame(frame.bits(), frame.rowBytes(), camera::kLiveWidth, camera::kLiveHeight,
                     {m_Picture.bits(), turn});
    m_Picture.setTurn(turn);
    // The picture now shows this frame, not the one read last.
    frame_.clear();
    // With no frame held, a later turnTo turns this picture instead of drawing the old camera
    // frame over it, and upright paints copy from the picture.
    pictureStale_ = false;
    return true;
}

// Has two sources: the held camera frame, drawn directly, or, when none is held, the picture
// itself, passed through the 24-bit frame.
bool DisplayPicture::turnTo(PictureTurn turn) {
    if (!m_Picture.valid()) {
        return false;
    }
    if (frame_.held() && (pictureStale_ || m_Picture.turn() != turn)) {
        // The frame read last, drawn whole in the turn asked for.
        const std::size_t stride = 4 * static_cast<std::size_t>(turnedWidth(
                                           turn, camera::kLiveWidth, camera::kLiveHeight));
        if (!frame_.draw(m_Picture.bits(), stride, turn)) {
            return false;
        }
        // Turn and stale mark change only after the draw succeeded, so a failure is not taken for
        // a finished picture.
        m_Picture.setTurn(turn);
        pictureStale_ = false;
        return true;
    }
    if (m_Picture.turn() == turn) {
        return true;
    }
    // A picture laid from a 24-bit frame: turned through that frame.
    const FrameBuffer* frame = liveFrame();
    // Wherever frame_ is cleared, pictureStale_ is too, so the refresh inside liveFrame does not
    // call back into this method. The separate 24-bit buffer lets the picture be overwritten while
    // it is read.
    return frame != nullptr && showFrame(*frame, turn);
}

PicturePlan pictureRectPlan(const PaintPlan& plan, PictureTurn turn) {
    PicturePlan out;
    if (!plan.draw) {
        return out;
    }
    const int w = camera::kLiveWidth;
    const int h = camera::kLiveHeight;
    const geometry::Rect& s = plan.source;
    // From the picture's pixel corners to the stored frame's (x to the right, y counting stored
    // rows), and the source rectangle the other way.
    AffineMap toStored;
    switch (turn) {
        case PictureTurn::kUpright:
            toStored = {1, 0, 0, -1, 0, static_cast<double>(h)};
            // Flips the rows: with h = 480, stored rows 0 to 99 become picture rows 380 to 479.
            out.source = {s.x, h - s.y - s.height, s.width, s.height};
            break;
        case PictureTurn::kClockwise:
            // Stored x is picture y and stored y is picture x, so the frame's bottom row becomes
            // the picture's left column.
            toStored = {0, 1, 1, 0, 0, 0};
            out.source = {s.y, s.x, s.height, s.width};
            break;
        case PictureTurn::kCounterClockwise:
            // Stored x is w − picture y and stored y is h − picture x, so the frame's top row
            // becomes the left column.
            toStored = {0, -1, -1, 0, static_cast<double>(w), static_cast<double>(h)};
            out.source = {h - s.y - s.height, w - s.x - s.width, s.height, s.width};
            break;
    }
    // plan.toWindow after toStored.
    const AffineMap& m = plan.toWindow;
    const AffineMap& t = toStored;
    // For an upright crop at left 40, top 20 the two row flips cancel: the scale is exactly 1 and
    // the offset (−40, −20), which the widget's 1:1 tests compare with ==.
    out.toWindow = {m.m11 * t.m11 + m.m21 * t.m12,      m.m12 * t.m11 + m.m22 * t.m12,
                    m.m11 * t.m21 + m.m21 * t.m22,      m.m12 * t.m21 + m.m22 * t.m22,
                    m.m11 * t.dx + m.m21 * t.dy + m.dx, m.m12 * t.dx + m.m22 * t.dy + m.dy};
    out.draw = true;
    return out;
}

PaintPlan DisplayPicture::planPaint(bool previewOn, const CropRect& crop,
                                    settings::Orientation orientation) const {
    using Turn = settings::Orientation::Turn;
    PaintPlan plan;
    if (!previewOn || !m_Picture.valid()) {
        return plan;
    }
    // 64-bit, so that sx + sw and sy + sh below cannot overflow for large int crops.
    const long long frameW = camera::kLiveWidth;
    const long long frameH = camera::kLiveHeight;

    // The source rectangle in picture coordinates (y down from the top of the picture) and the
    // window points its top-left, top-right and bottom-left corners go to.
    long long sx = 0, sy = 0, sw = 0, sh = 0;
    geometry::PointF p1, p2, p3;
    switch (orientation.turn()) {
        case Turn::Upright:
            sx = crop.left;
            sy = crop.top;
            sw = crop.width;
            sh = crop.height;
            p1 = {0, 0};
            p2 = {static_cast<double>(sw), 0};
            p3 = {0, static_cast<double>(sh)};
            break;
        case Turn::Clockwise:
        case Turn::CounterClockwise: {
            const auto& points = orientation.turn() == Turn::Clockwise ? m_Rotate90 : m_Rotate270;
            sx = crop.top;
            sy = crop.left;
            sw = crop.height;
            sh = crop.width;
            p1 = {static_cast<double>(points[0].x), static_cast<double>(points[0].y)};
            p2 = {static_cast<double>(points[1].x), static_cast<double>(points[1].y)};
            p3 = {static_cast<double>(points[2].x), static_cast<double>(points[2].y)};
            break;
        }
        case Turn::Unknown:
            return plan;
    }
    // Also keeps the divisions below from dividing by zero.
    if (sw <= 0 || sh <= 0) {
        return plan;
    }

    // Picture coordinates to window: p1 + (x − sx)/sw · (p2 − p1) + (y − sy)/sh · (p3 − p1).
    const double ax = (p2.x - p1.x) / static_cast<double>(sw);
    // A clockwise crop 480 wide and 640 high gives sw = 640, sh = 480, ay = 600/640 = 0.9375 and
    // bx = −1: a step right in the frame goes down the window, a step down goes left.
    const double ay = (p2.y - p1.y) / static_cast<double>(sw);
    const double bx = (p3.x - p1.x) / static_cast<double>(sh);
    const double by = (p3.y - p1.y) / static_cast<double>(sh);
    const double cx = p1.x - static_cast<double>(sx) * ax - static_cast<double>(sy) * bx;
    const double cy = p1.y - static_cast<double>(sx) * ay - static_cast<double>(sy) * by;
    // The rows are stored bottom-up: picture y = frameH − memory y.
    const double h = static_cast<double>(frameH);
    // An upright crop with top 20 has by = 1 and cy = −20, so dy = 460: stored row edge 460 lands
    // on window y 0.
    plan.toWindow = {ax, ay, -bx, -by, cx + bx * h, cy + by * h};

    // Only what lies inside the frame is drawn.
    const long long x0 = std::max(sx, 0LL);
    const long long x1 = std::min(sx + sw, frameW);
    const long long y0 = std::max(sy, 0LL);
    const long long y1 = std::min(sy + sh, frameH);
    // Clipping trims the source but not the map, so the rest keeps its place: an upright crop with
    // left −10 and width 100 draws columns 0 to 89 from window x 10.
    if (x0 >= x1 || y0 >= y1) {
        return plan;
    }
    // The rectangle starts at its lowest picture row: y0 = 20 and y1 = 120 give stored y 360,
    // height 100.
    plan.source = {static_cast<int>(x0), static_cast<int>(frameH - y1), static_cast<int>(x1 - x0),
                   static_cast<int>(y1 - y0)};
    plan.draw = true;
    return plan;
}

geometry::Size DisplayWindowSize(settings::Orientation orientation) {
    const geometry::Size size = orientation.displayWindow();
    return {size.width, size.height};
}

}  // namespace korvane::preview
