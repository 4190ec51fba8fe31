// What joins the settings sheet and auto positioning to the main window: its layouts and display
// window for the pages, and the display window's mouse for auto positioning.
#pragma once

#include "app/layout.h"
#include "control/auto_position.h"
#include "preview/display_picture.h"
#include "preview/display_window.h"
#include "settings/settings_store.h"
#include "sheet/station_window.h"

namespace korvane::app {

// The main window as the settings pages see it: the two layouts on its controls, and the display
// window placed.
class StationSheetWindow final : public sheet::StationWindow {
  public:
    StationSheetWindow(settings::SettingsRecord& settings, ControlSurface& surface,
                       const preview::QtDisplayWindowMaker& maker)
        : settings_(settings), surface_(surface), maker_(maker) {}

    void LayoutLawEnforcement() override;
    void LayoutStandard() override;
    // Before the first preview tick has made the display window there is nothing to place; the
    // window is then made at the size of the orientation setting.
    void placeDisplayWindow(int width, int height) override;

  private:
    settings::SettingsRecord& settings_;
    ControlSurface& surface_;
    const preview::QtDisplayWindowMaker& maker_;
};

// The display window's left button, passed to auto positioning: the press point is kept in the
// display window's m_DownPoint for the release.
class AutoPositionMouse final : public preview::DisplayMouseListener {
  public:
    AutoPositionMouse(preview::DisplayPicture& picture, control::AutoPositioning& positioning)
        : picture_(picture), positioning_(positioning) {}

    void leftButtonDown(geometry::Point at) override;
    void leftButtonUp(geometry::Point at) override;
    void leftButtonDoubleClick(geometry::Point at) override;

  private:
    preview::DisplayPicture& picture_;
    control::AutoPositioning& positioning_;
};

// Makes the display window as the Qt maker does and gives it the mouse listener.
class ListeningWindowMaker final : public preview::DisplayWindowMaker {
  public:
    ListeningWindowMaker(preview::QtDisplayWindowMaker& maker,
                         preview::DisplayMouseListener& listener)
        : maker_(maker), listener_(listener) {}

    preview::DisplayWindow* createDisplayWindow(
        const preview::DisplayWindowRequest& request) override;

  private:
    preview::QtDisplayWindowMaker& maker_;
    preview::DisplayMouseListener& listener_;
};

}  // namespace korvane::app
