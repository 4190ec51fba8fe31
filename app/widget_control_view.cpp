// Focus, texts and slider positions of the main window's widgets, by control id.
#include "app/widget_control_view.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace korvane::app {

void WidgetControlView::focusControl(int id) {
    if (QWidget* w = lookup_(id)) {
        w->setFocus(Qt::OtherFocusReason);
    }
}

void WidgetControlView::setControlText(int id, const std::string& text) {
    const QString t = QString::fromStdString(text);
    QWidget* w = lookup_(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(t);
        // A text wider than the box shows from its start, as the operator reads it.
        edit->setCursorPosition(0);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(t);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(t);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(t);
    }
}

void WidgetControlView::setSliderPosition(int id, int position) {
    if (auto* slider = qobject_cast<QAbstractSlider*>(lookup_(id))) {
        // Moving a slider from the program is not the operator moving it.
        const QSignalBlocker quiet(slider);
        slider->setValue(position);
        slider->update();
    }
}

}  // namespace korvane::app
