// The framing for a crop and turn, and where a frame point lands in the display window.
#include "control/framing.h"

#include "camera/camera_properties.h"

namespace korvane::control {

namespace {

constexpr double kFrameWidth = camera::kLiveWidth;
constexpr double kFrameHeight = camera::kLiveHeight;

}  // namespace

bool ShownPicture::shown() const {
    return orientation.known() && cropWidth > 0 && cropHeight > 0;
}

int ShownPicture::windowWidth() const {
    return orientation.isUpright() ? cropWidth : kTurnedPictureWidth;
}

int ShownPicture::windowHeight() const {
    return orientation.isUpright() ? cropHeight : kTurnedPictureHeight;
}

double ShownPicture::scaleX() const {
    return cropWidth > 0 ? static_cast<double>(windowWidth()) / cropWidth : 0.0;
}

double ShownPicture::scaleY() const {
    return cropHeight > 0 ? static_cast<double>(windowHeight()) / cropHeight : 0.0;
}

geometry::PointF ShownPicture::toWindow(geometry::PointF t) const {
    // The turned paints read the crop rectangle from the upright frame with its left and top,
    // width and height swapped, and send its corners to the window's corners.
    switch (orientation.turn()) {
        case settings::Orientation::Turn::Clockwise: {
            // Turned clockwise: turned (x, y) is upright frame point (y, height - x); the frame's
            // x runs down the window, its y from the window's right edge to its left.
            const double fx = t.y;
            const double fy = kFrameHeight - t.x;
            return {kTurnedPictureWidth - (fy - cropLeft) * scaleX(), (fx - cropTop) * scaleY()};
        }
        case settings::Orientation::Turn::CounterClockwise: {
            // Turned counter-clockwise: turned (x, y) is upright frame point (width - y, x); the
            // frame's x runs up the window, its y from the window's left edge to its right.
            const double fx = kFrameWidth - t.y;
            const double fy = t.x;
            return {(fy - cropLeft) * scaleX(), kTurnedPictureHeight - (fx - cropTop) * scaleY()};
        }
        default:
            return {t.x - cropLeft, t.y - cropTop};
    }
}

std::optional<Framing> framingFor(const ShownPicture& picture, int xCenterOffset,
                                  int yCenterOffset) {
    if (!picture.shown()) {
        return std::nullopt;
    }
    Framing f;
    const int width = picture.windowWidth();
    f.pictureWidth = width;
    f.pictureHeight = picture.windowHeight();
    // The centre line is where a double click's target lies across (half the width, truncated,
    // plus the X offset); the eye line's band is measured from the photo's bottom and raised by
    // the Y offset.
    // In double: a stored offset may be any 32-bit number.
    f.centreX = static_cast<double>(width / 2) + static_cast<double>(xCenterOffset);
    f.eyeLineTop = f.pictureHeight * (1.0 - kEyeLineHighest) - static_cast<double>(yCenterOffset);
    f.eyeLineBottom = f.pictureHeight * (1.0 - kEyeLineLowest) - static_cast<double>(yCenterOffset);
    f.target = {f.centreX, (f.eyeLineTop + f.eyeLineBottom) / 2.0};
    f.headWidthLeast = f.pictureWidth * kHeadWidthLeast;
    f.headWidthMost = f.pictureWidth * kHeadWidthMost;
    f.headWidthAim = f.pictureWidth * kHeadWidthAim;
    return f;
}

}  // namespace korvane::control
