// What the settings pages ask of the main window: its layouts and the display window's placement.
#pragma once

namespace korvane::sheet {

// What the settings pages ask of the main window besides its members: its two layouts and the
// display window's placement. The main window implements it.
class StationWindow {
  public:
    virtual ~StationWindow() = default;
    // The two arrangements of the main window around the crop-sized preview.
    virtual void LayoutLawEnforcement() = 0;
    virtual void LayoutStandard() = 0;
    // The display window at (0, 0) of the main window's client area, `width` × `height`
    // pixels, shown and painted again (turned as the settings record's orientation says).
    virtual void placeDisplayWindow(int width, int height) = 0;
};

}  // namespace korvane::sheet
