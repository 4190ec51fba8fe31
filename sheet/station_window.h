// What the settings pages ask of the main window: its layouts and the display window's placement.
#pragma once

namespace korvane::settings {

// What the settings pages ask of the main window besides its members: its two layouts and the
// display window's placement. The main window implements it.
class StationWindow {
  public:
    virtual ~StationWindow() = default;
    // The two arrangements of the main window around the crop-sized preview.
    virtual void LayoutLawEnforcement() = 0;
    virtual void LayoutStandard() = 0;
    // The display window at (0, 0) of the main window's client area, `width` × `height`
    // pixels, shown, painting with `rotation` (its m_Rotation: 0 upright, 1 turned 90, 2 turned
    // 270).
    virtual void placeDisplayWindow(int width, int height, int rotation) = 0;
};

}  // namespace korvane::settings
