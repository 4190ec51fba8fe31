// What joins the settings sheet and auto positioning to the main window.
#include "app/sheet_glue.h"

namespace korvane::app {

// Passes calls between the main window's parts, keeping no state of its own beyond references.
// Layout calls from the settings pages go to the free layout functions with the stored settings;
// mouse events go to auto positioning.
void StationSheetWindow::LayoutLawEnforcement() {
    app::LayoutLawEnforcement(settings_, surface_);
}

void StationSheetWindow::LayoutStandard() {
    app::LayoutStandard(settings_, surface_);
}

void StationSheetWindow::placeDisplayWindow(int width, int height) {
    if (preview::CDisplayWindow* window = maker_.window()) {
        window->setGeometry(0, 0, width, height);
        window->show();
        window->update();
    }
}

// The point is stored before the call, and leftButtonUp() reads it back as the start of the drag.
void AutoPositionMouse::leftButtonDown(geometry::Point at) {
    picture_.m_DownPoint = at;
    positioning_.OnLButtonDown();
}

void AutoPositionMouse::leftButtonUp(geometry::Point at) {
    positioning_.OnLButtonUp({picture_.m_DownPoint.x, picture_.m_DownPoint.y}, {at.x, at.y});
}

void AutoPositionMouse::leftButtonDoubleClick(geometry::Point at) {
    positioning_.OnLButtonDblClk({at.x, at.y});
}

preview::DisplayWindow* ListeningWindowMaker::createDisplayWindow(
    const preview::DisplayWindowRequest& request) {
    preview::DisplayWindow* window = maker_.createDisplayWindow(request);
    // The maker is asked only after creating, as window() may be null before; the listener is set
    // on its concrete window type.
    if (preview::CDisplayWindow* made = maker_.window()) {
        made->setMouseListener(&listener_);
    }
    return window;
}

}  // namespace korvane::app
