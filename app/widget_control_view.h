// The camera controls' view of the main window's widgets: focus, texts and slider positions.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "control/control_view.h"

namespace korvane::app {

// The camera controls' view of the main window's widgets, found by control id.
class WidgetControlView final : public control::ControlView {
  public:
    using Lookup = std::function<QWidget*(int id)>;
    explicit WidgetControlView(Lookup lookup) : lookup_(std::move(lookup)) {}

    void focusControl(int id) override;
    // An edit's text, a group box's title, a button's or a label's caption.
    void setControlText(int id, const std::string& text) override;
    void setSliderPosition(int id, int position) override;

  private:
    Lookup lookup_;
};

}  // namespace korvane::app
