// The main window's controls: the template made into widgets, the data exchange and the layouts'
// surface.
#include "app/dialog_controls.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QWidget>

#include "app/dialog_template.h"
#include "control/control_ids.h"

namespace korvane::app {

using namespace control::ids;

// Creates the main window's widgets from the dialog template and gives the rest of the program
// access to them by control id. Clicks leave through one callback that receives the id.
// ControlExchange copies values between the widgets and the settings or state, and WidgetSurface
// places, shows and sizes them; both find their widgets through the registry. The widgets are
// children of the window, which deletes them, so the registry's plain pointers are good only while
// the window lives.
ControlRegistry::ControlRegistry(QWidget& window, std::function<void(int id)> clicked) {
    QButtonGroup* group = nullptr;
    for (const TemplateControl& c : mainDialogTemplate()) {
        const QString caption = QString::fromLatin1(c.caption);
        QWidget* w = nullptr;
        switch (c.kind) {
            case ControlKind::BitmapButton:
            case ControlKind::PushButton:
            case ControlKind::DefaultButton: {
                auto* b = new QPushButton(caption, &window);
                // Enter never presses a button of this window.
                b->setAutoDefault(false);
                // The id is captured by value because the handler outlives this loop. With the
                // window as context the connection ends when the window is destroyed.
                QObject::connect(b, &QPushButton::clicked, &window,
                                 [clicked, id = c.id] { clicked(id); });
                w = b;
                break;
            }
            case ControlKind::GroupBox:
                w = new QGroupBox(caption, &window);
                break;
            case ControlKind::RadioButton: {
                auto* r = new QRadioButton(caption, &window);
                // A run of neighbouring radio buttons shares a group until one is marked as a
                // group start or another kind of control comes between. Radio, radio, label, radio
                // therefore makes two groups, so the order of the template matters.
                if (c.groupStart || group == nullptr) {
                    group = new QButtonGroup(&window);
                }
                // All radio buttons have the same parent, so exclusivity is left to the button
                // group and not to the parent.
                r->setAutoExclusive(false);
                group->addButton(r, c.id);
                QObject::connect(r, &QRadioButton::clicked, &window,
                                 [clicked, id = c.id] { clicked(id); });
                w = r;
                break;
            }
            case ControlKind::ReadOnlyEdit: {
                auto* e = new QLineEdit(&window);
                e->setReadOnly(true);
                w = e;
                break;
            }
            case ControlKind::StaticText:
                w = new QLabel(caption, &window);
                break;
            case ControlKind::VerticalSlider: {
                auto* s = new QSlider(Qt::Vertical, &window);
                s->setTickPosition(QSlider::NoTicks);
                // The lowest position at the top, as the correction sliders are read: up is
                // towards the minimum, by drag, click and the Up key alike.
                s->setInvertedAppearance(true);
                s->setInvertedControls(true);
                w = s;
                break;
            }
        }
        if (c.kind != ControlKind::RadioButton) {
            group = nullptr;
        }
        w->setObjectName(QString::number(c.id));
        w->setGeometry(dialogRect(c.x, c.y, c.width, c.height));
        w->setVisible(c.visible);
        controls_[c.id] = w;
    }
    // The group boxes lie behind the controls they frame.
    for (const TemplateControl& c : mainDialogTemplate()) {
        if (c.kind == ControlKind::GroupBox) {
            // Done in a second pass because a new child widget is stacked above its earlier
            // siblings.
            controls_[c.id]->lower();
        }
    }
}

// Gives null for an unknown id. Most callers below use the result unchecked, so the ids they pass
// must be in the template.
QWidget* ControlRegistry::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// --- Data exchange

void ControlExchange::exchangeRadio(int firstId, int count, std::int32_t& member, bool take) {
    // The first button leads to its group, and `member` is a position in that group, in the order
    // in which the registry added the buttons. The template must list them in the order of the
    // stored values.
    auto* first = static_cast<QRadioButton*>(controls_.control(firstId));
    QButtonGroup* group = first->group();
    const QList<QAbstractButton*> buttons = group->buttons();
    if (take) {
        // Stays -1 when no button is checked; with the third one checked the result is 2.
        member = -1;
        for (int i = 0; i < count && i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) {
                member = i;
            }
        }
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while the buttons are set. A member of -1 can then clear them all.
    group->setExclusive(false);
    for (int i = 0; i < count && i < buttons.size(); ++i) {
        // setChecked() does not emit clicked(), the signal the registry listens to, so showing a
        // value runs no command.
        buttons[i]->setChecked(i == member);
    }
    group->setExclusive(true);
}

// The counterpart of showInControls(): a field added to one belongs in the other as well.
void ControlExchange::takeFromControls() {
    exchangeRadio(kPreviewNo, 2, settings_.m_PreviewCapture, true);
    exchangeRadio(kPreset1, 4, settings_.m_ZoomPreset, true);
    state_.m_SubjectDistance =
        static_cast<QLineEdit*>(controls_.control(kSubjectDistance))->text().toStdString();
    exchangeRadio(kFlashOff, 2, settings_.m_FlashCapture, true);
}

void ControlExchange::showInControls() {
    exchangeRadio(kPreviewNo, 2, settings_.m_PreviewCapture, false);
    exchangeRadio(kPreset1, 4, settings_.m_ZoomPreset, false);
    auto* distance = static_cast<QLineEdit*>(controls_.control(kSubjectDistance));
    distance->setText(QString::fromStdString(state_.m_SubjectDistance));
    // setText() leaves the cursor at the end; moving it to the start shows the beginning of a text
    // too long for the field.
    distance->setCursorPosition(0);
    exchangeRadio(kFlashOff, 2, settings_.m_FlashCapture, false);
}

void ControlExchange::setChecked(int controlId, bool checked) {
    // The cast gives null for an unknown id or another kind of control, and the call then does
    // nothing.
    if (auto* r = qobject_cast<QRadioButton*>(controls_.control(controlId))) {
        QButtonGroup* group = r->group();
        group->setExclusive(false);
        // With exclusivity lifted, checking this button does not uncheck the others in its group;
        // the caller sets those.
        r->setChecked(checked);
        group->setExclusive(true);
    }
}

// --- Layout surface

void WidgetSurface::place(int id, int x, int y, std::optional<geometry::Size> size) {
    QWidget* w = controls_.control(id);
    if (size) {
        w->setGeometry(x, y, size->width, size->height);
    } else {
        w->move(x, y);
    }
    // The widget placed last lies on top, so the order of calls decides the stacking. move()
    // leaves it alone.
    w->raise();
}

void WidgetSurface::move(int id, int x, int y, geometry::Size size) {
    QWidget* w = controls_.control(id);
    w->setGeometry(x, y, size.width, size.height);
    w->update();
}

void WidgetSurface::setVisible(int id, bool visible) {
    controls_.control(id)->setVisible(visible);
}

void WidgetSurface::setWindowOuterSize(geometry::Size size) {
    // Remembered so that refit() can work out the client size again when the frame has changed.
    outer_ = size;
    fit();
    window_.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Changing a window flag hides a window that is already visible, so show() has to come after
    // it.
    window_.show();
}

void WidgetSurface::refit() {
    // A hidden or minimised window is skipped; the outer size is kept for a later call.
    if (window_.isVisible() && !window_.isMinimized()) {
        fit();
    }
}

void WidgetSurface::fit() {
    if (!outer_) {
        return;
    }
    // Before the window is framed its frame reads empty and the client takes the outer size;
    // refit() corrects it once the frame is there.
    const QSize frame = window_.frameGeometry().size() - window_.geometry().size();
    // An outer size of 1024 x 768 with a frame taking 8 by 30 pixels leaves a client of 1016 x
    // 738.
    const QSize client(outer_->width - frame.width(), outer_->height - frame.height());
    // The layout alone sizes the window: the window manager offers no resizing or maximising,
    // which would only add unpainted space beside the controls.
    if (window_.size() != client || window_.minimumSize() != client ||
        window_.maximumSize() != client) {
        // Sets the size and both limits together. The test above makes repeated calls harmless
        // once all three match.
        window_.setFixedSize(client);
    }
}

void WidgetSurface::invalidate() {
    window_.update();
}

}  // namespace korvane::app
