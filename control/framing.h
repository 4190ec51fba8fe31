// An identity photo's framing (centre line, eye-line and head-width bands) in window pixels.
#pragma once

#include <optional>

#include "platform/geometry.h"
#include "settings/orientation.h"

namespace korvane::control {

// How an identity photo is framed, as fractions of the photo: the eyes on a line 55 to 60 % of
// the photo's height above its bottom, the head about half the photo's width, on the centre line.
inline constexpr double kEyeLineLowest = 0.55;
inline constexpr double kEyeLineHighest = 0.60;
inline constexpr double kHeadWidthLeast = 0.45;
inline constexpr double kHeadWidthAim = 0.50;
inline constexpr double kHeadWidthMost = 0.55;

// The turned picture the preview shows when turned: 480 × 600 window pixels.
inline constexpr int kTurnedPictureWidth = settings::Orientation::clockwise().displayWindow().width;
inline constexpr int kTurnedPictureHeight =
    settings::Orientation::clockwise().displayWindow().height;

// What the live preview shows of the frame (the main window's m_CropLeft, m_CropTop,
// m_CropWidth, m_CropHeight, in pixels of the frame as turned, and m_RotationAngle), and where
// each picture point lands in the display window.
struct ShownPicture {
    int cropLeft = 0;
    int cropTop = 0;
    int cropWidth = 0;
    int cropHeight = 0;
    settings::Orientation orientation;

    // Whether the preview shows anything: a known orientation and a crop of positive size.
    bool shown() const;
    // The size of the picture in the display window: the crop 1:1 upright, 480 × 600 turned.
    int windowWidth() const;
    int windowHeight() const;
    // Window pixels per pixel of the turned frame, across and down.
    double scaleX() const;
    double scaleY() const;
    // A point of the frame as turned (the picture the face finder searched: 640 × 480 upright,
    // 480 × 640 turned) in display-window pixels, as the preview paints it.
    geometry::PointF toWindow(geometry::PointF turnedFramePoint) const;
};

// The framing guide and the face's target in display-window pixels, from the picture shown and
// the auto-positioning centre offsets (a positive X offset moves the target right, a positive Y
// offset up, as for a double click).
struct Framing {
    double pictureWidth = 0.0;  // the picture as shown in the window
    double pictureHeight = 0.0;
    double centreX = 0.0;         // the vertical centre line
    double eyeLineTop = 0.0;      // the eye-line band: 60 % of the height above the bottom ...
    double eyeLineBottom = 0.0;   // ... to 55 %
    geometry::PointF target;      // where the eyes belong: the centre line, the band's middle
    double headWidthLeast = 0.0;  // the head-width band: the least and most width of the head
    double headWidthMost = 0.0;
    double headWidthAim = 0.0;  // the width zooming aims at

    bool widthInBand(double width) const {
        return width >= headWidthLeast && width <= headWidthMost;
    }
};

// The framing for the picture shown; nothing when the preview shows nothing.
std::optional<Framing> framingFor(const ShownPicture& picture, int xCenterOffset,
                                  int yCenterOffset);

}  // namespace korvane::control
