// Points, sizes and rectangles in pixels, shared by every layer that places or measures the
// picture: the settings' frame and window sizes, the preview's paint plan, the main window's
// layouts and the camera control's aiming.
#pragma once

namespace korvane::geometry {

// A point in whole pixels.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// A point between pixels (a face's centre, a guide line's end).
struct PointF {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PointF&) const = default;
};

// A size in whole pixels.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle of whole pixels.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace korvane::geometry
