// The main window's camera controls as widgets: the pictures, names and tips of the zoom,
// pan/tilt and brightness buttons, the key and button filters, and the review sliders.
#pragma once

#include <functional>

#include "app/ptz_input.h"
#include "capture/review_sliders.h"
#include "control/ptz_control.h"

class QKeyEvent;
class QWidget;

namespace korvane::app {

class CameraControlWidgets {
  public:
    // `control` finds a control of `window` by its id; the controls exist already.
    CameraControlWidgets(QWidget& window, const std::function<QWidget*(int id)>& control,
                         control::PtzControl& ptz, capture::ReviewSliders& review);

    // A key press the window received itself: the stray key-down box when no control had it.
    void windowKeyPress(const QKeyEvent& event);

  private:
    QWidget& window_;
    control::PtzControl& ptz_;
    PtzKeyFilter keys_;
    PtzButtonFilter buttons_;
};

}  // namespace korvane::app
