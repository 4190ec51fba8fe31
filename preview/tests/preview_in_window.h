// The preview loop with its display window in a main window of its own, for the widget tests.
#pragma once

#include <QWidget>

#include "platform/notice.h"
#include "preview/display_window.h"
#include "preview/tests/preview_fakes.h"
#include "settings/settings_store.h"

namespace korvane::preview {

// A main window of 800 × 700 holding the display window the preview loop makes at its set-up
// tick, with the crop at (8, 6) as the station centres it; the camera is the link fixture's.
struct PreviewInWindow {
    PreviewInWindow() {
        mainWindow.resize(800, 700);
        settings.m_CropLeft = 8;
        settings.m_CropTop = 6;
    }
    // Runs the set-up tick (with `overlay` over the picture) and returns the window it made.
    CDisplayWindow* start(DisplayOverlay* overlay = nullptr) {
        maker.setOverlay(overlay);
        loop.ScheduleFirstTick();
        loop.PreviewTick();
        return maker.window();
    }

    QWidget mainWindow;
    settings::SettingsRecord settings;
    FakeTimer timer;
    QtDisplayWindowMaker maker{mainWindow};
    DisplayPicture picture;
    platform::RecordingNotice notice;
    PreviewLoop loop{timer, maker, picture, settings, notice};
};

}  // namespace korvane::preview
