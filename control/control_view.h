// What the camera controls change in the main window besides the data exchange.
#pragma once

#include <string>

namespace korvane::control {

// The few things the camera controls do to the main window's controls besides the data
// exchange: the keyboard focus, a control's text (an edit or a group box caption) and a
// slider's position. Controls are addressed by their ids.
class ControlView {
  public:
    virtual ~ControlView() = default;
    virtual void focusControl(int id) = 0;
    virtual void setControlText(int id, const std::string& text) = 0;
    // Moves the slider and redraws it; the slider's handler is not run.
    virtual void setSliderPosition(int id, int position) = 0;
};

}  // namespace korvane::control
