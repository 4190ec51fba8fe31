// The still path composed for a main window: its controls, dialogs, view and clipboard.
#include "capture/ui/capture_station.h"

#include <QLineEdit>
#include <QSlider>

namespace korvane::capture {

void WidgetCaptureControls::takeFromControls() {
    if (take_) {
        take_();
    }
}

void WidgetCaptureControls::setEnabled(int id, bool enabled) {
    if (QWidget* w = control_(id)) {
        w->setEnabled(enabled);
    }
}

void WidgetCaptureControls::setVisible(int id, bool visible) {
    if (QWidget* w = control_(id)) {
        w->setVisible(visible);
    }
}

void WidgetCaptureControls::moveTo(int id, int x, int y) {
    if (QWidget* w = control_(id)) {
        w->move(x, y);
    }
}

void WidgetCaptureControls::setGeometry(int id, int x, int y, int width, int height) {
    if (QWidget* w = control_(id)) {
        w->setGeometry(x, y, width, height);
        // Placed along the still's lower edge, which the display window (made after the
        // controls, so above them) may overlap: the control goes on top to be seen whole.
        w->raise();
        w->repaint();
    }
}

void WidgetCaptureControls::setText(int id, const std::string& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(control_(id))) {
        edit->setText(QString::fromStdString(text));
    }
}

void WidgetCaptureControls::setSliderPosition(int id, int position) {
    if (auto* slider = qobject_cast<QSlider*>(control_(id))) {
        // A position set by the program is not an operator's move: no correction follows.
        const QSignalBlocker quiet(slider);
        slider->setValue(position);
        slider->repaint();
    }
}

void WidgetCaptureControls::setFocus(int id) {
    if (QWidget* w = control_(id)) {
        w->setFocus();
    }
}

void WidgetCaptureControls::redrawNow() {
    window_.repaint();
}

CaptureStation::CaptureStation(const CaptureStationParts& parts)
    : controls_(parts.window, parts.control, parts.takeFromControls),
      saveAs_(&parts.window),
      names_(parts.notice, &parts.window),
      view_(new StillView(&parts.window)),
      processor_(parts.settings, parts.channel.clock(), parts.notice, clipboard_),
      output_(parts.settings, parts.notice, files_, clipboard_, names_, parts.defaults,
              parts.recoveryFolder),
      sequence_({parts.settings, parts.state, parts.channel, parts.preview, parts.camera, controls_,
                 processor_, output_, parts.host, parts.notice, &checker_}),
      sliders_(parts.settings, parts.view, parts.dialog) {
    processor_.setDisplay(view_);
    sliders_.setReviewStill(&processor_);
}

}  // namespace korvane::capture
