// The display window's state and the geometry of its upright and turned paints.
#include "preview/display_picture.h"

#include <algorithm>

namespace korvane::preview {

DisplayPicture::DisplayPicture()
    : m_Rotate90{{{kTurnedWidth, 0}, {kTurnedWidth, kTurnedHeight}, {0, 0}}},
      m_Rotate270{{{0, kTurnedHeight}, {0, 0}, {kTurnedWidth, kTurnedHeight}}} {}

int DisplayPicture::CreateFrameBuffer(FrameMemory& memory) {
    m_BitmapInfo = DisplayFrameHeader();
    if (m_Bitmap.valid()) {
        return 1;
    }
    return m_Bitmap.create(m_BitmapInfo, memory) ? 1 : 0;
}

PaintPlan DisplayPicture::planPaint(bool previewOn, const CropRect& crop,
                                    settings::Orientation orientation) const {
    using Turn = settings::Orientation::Turn;
    PaintPlan plan;
    if (!previewOn || !m_Bitmap.valid()) {
        return plan;
    }
    const long long frameW = m_Bitmap.width();
    const long long frameH = m_Bitmap.height();

    // The source rectangle in picture coordinates (y down from the top of the picture) and the
    // window points its top-left, top-right and bottom-left corners go to.
    long long sx = 0, sy = 0, sw = 0, sh = 0;
    PointF p1, p2, p3;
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
    if (sw <= 0 || sh <= 0) {
        return plan;
    }

    // Picture coordinates to window: p1 + (x − sx)/sw · (p2 − p1) + (y − sy)/sh · (p3 − p1).
    const double ax = (p2.x - p1.x) / static_cast<double>(sw);
    const double ay = (p2.y - p1.y) / static_cast<double>(sw);
    const double bx = (p3.x - p1.x) / static_cast<double>(sh);
    const double by = (p3.y - p1.y) / static_cast<double>(sh);
    const double cx = p1.x - static_cast<double>(sx) * ax - static_cast<double>(sy) * bx;
    const double cy = p1.y - static_cast<double>(sx) * ay - static_cast<double>(sy) * by;
    // The rows are stored bottom-up: picture y = frameH − memory y.
    const double h = static_cast<double>(frameH);
    plan.toWindow = {ax, ay, -bx, -by, cx + bx * h, cy + by * h};

    // Only what lies inside the frame is drawn.
    const long long x0 = std::max(sx, 0LL);
    const long long x1 = std::min(sx + sw, frameW);
    const long long y0 = std::max(sy, 0LL);
    const long long y1 = std::min(sy + sh, frameH);
    if (x0 >= x1 || y0 >= y1) {
        return plan;
    }
    plan.source = {static_cast<int>(x0), static_cast<int>(frameH - y1), static_cast<int>(x1 - x0),
                   static_cast<int>(y1 - y0)};
    plan.draw = true;
    return plan;
}

Size DisplayWindowSize(settings::Orientation orientation) {
    const settings::PixelSize size = orientation.displayWindow();
    return {size.width, size.height};
}

}  // namespace korvane::preview
