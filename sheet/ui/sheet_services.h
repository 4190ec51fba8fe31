// What the settings pages work on, handed over by the main window.
#pragma once

#include <QIcon>

#include <functional>

#include "control/auto_position.h"
#include "control/command_channel.h"
#include "control/station_state.h"
#include "settings/settings_store.h"
#include "sheet/color_gains.h"
#include "sheet/station_window.h"

class QWidget;

namespace korvane::sheet::ui {

// What the settings pages work on: the main window's members and window, the camera and the
// auto positioning. The main window owns all of it and outlives every page.
struct SheetServices {
    settings::SettingsRecord& settings;
    control::StationState& state;
    control::CommandChannel& channel;
    StationWindow& window;
    control::AutoPositioning& autoPositioning;
    ColorGainSource& colorGains;
    // Makes the "Capture Type" page; its window title is its tab's caption. Empty: the station
    // has none and the sheet goes without it.
    std::function<QWidget*()> makeCaptureTypePage;
    // The main window's zoom-in (true) and zoom-out (false) pictures, which the fine zoom buttons
    // carry too. Empty: the buttons go without pictures.
    std::function<QIcon(bool zoomIn)> zoomPicture;
};

}  // namespace korvane::sheet::ui
