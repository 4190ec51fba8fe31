// The settings pages' dialog templates as widgets, their spins, and the page base class.
#include "sheet/ui/page_template.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace korvane::sheet::ui {

// --- SpinButton
// ------------------------------------------------------------------------------------

SpinButton::SpinButton(QWidget* parent) : QSpinBox(parent) {
    setFocusPolicy(Qt::NoFocus);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setWrapping(false);
    // The buddy edit shows the position; the control is only its arrows.
    lineEdit()->setVisible(false);
}

void SpinButton::setBuddy(QLineEdit* buddy) {
    // The filter on the former edit is taken off first, so a replaced buddy no longer passes its
    // events through this spin. Passing null only detaches.
    if (buddy_ != nullptr) {
        buddy_->removeEventFilter(this);
    }
    buddy_ = buddy;
    if (buddy_ != nullptr) {
        buddy_->installEventFilter(this);
    }
}

// QSpinBox::stepBy() is deliberately not called, so the value does not change here. It changes
// when the owner answers onStep with setValue(), and without a callback a step has no effect.
void SpinButton::stepBy(int steps) {
    if (!isEnabled() || steps == 0) {
        return;
    }
    // A request for several steps is split into single ones: -3 calls onStep(-1) three times,
    // which lets the owner apply its limits at each step.
    const int direction = steps < 0 ? -1 : 1;
    for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) {
        if (onStep) {
            onStep(direction);
        }
    }
}

// With wrapping off, the base class would drop the flag for the direction that is at its limit,
// and that arrow would stop reporting.
QAbstractSpinBox::StepEnabled SpinButton::stepEnabled() const {
    // Steps are reported at the ends of the range too; the page keeps the position in range.
    return isEnabled() ? (StepUpEnabled | StepDownEnabled) : StepNone;
}

bool SpinButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Up and Down are consumed, so the edit does not handle them as well. Other keys go on to
        // it as usual.
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            stepBy(key->key() == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QSpinBox::eventFilter(watched, event);
}

// --- PageControls
// ----------------------------------------------------------------------------------

void PageControls::build(QWidget& parent, std::span<const PageControl> controls) {
    QButtonGroup* group = nullptr;
    // A spin takes the latest single-line edit as its buddy. Labels or other controls in between
    // do not matter, and a multi-line edit does not count.
    QLineEdit* lastEdit = nullptr;
    std::vector<QGroupBox*> boxes;
    for (const PageControl& c : controls) {
        const QString caption = QString::fromLatin1(c.caption);
        QWidget* w = nullptr;
        switch (c.kind) {
            case PageControlKind::GroupBox: {
                auto* box = new QGroupBox(caption, &parent);
                boxes.push_back(box);
                w = box;
                break;
            }
            case PageControlKind::Label:
                w = new QLabel(caption, &parent);
                break;
            case PageControlKind::ReadOnlyEdit:
            case PageControlKind::Edit:
            case PageControlKind::PasswordEdit: {
                auto* e = new QLineEdit(&parent);
                e->setReadOnly(c.kind == PageControlKind::ReadOnlyEdit);
                if (c.kind == PageControlKind::PasswordEdit) {
                    e->setEchoMode(QLineEdit::Password);
                }
                lastEdit = e;
                w = e;
                break;
            }
            case PageControlKind::MultiLineEdit: {
                auto* e = new QPlainTextEdit(&parent);
                e->setReadOnly(true);
                e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
                w = e;
                break;
            }
            case PageControlKind::Spin: {
                auto* s = new SpinButton(&parent);
                s->setBuddy(lastEdit);
                w = s;
                break;
            }
            case PageControlKind::Radio: {
                auto* r = new QRadioButton(caption, &parent);
                // The first radio button opens a group even without the flag, so there is always a
                // group to add to. The parent owns the group.
                if (c.groupStart || group == nullptr) {
                    group = new QButtonGroup(&parent);
                }
                group->addButton(r, c.id);
                // Each button's id is mapped to the group, so a lookup works with the id of any
                // member and not just the first.
                groups_[c.id] = group;
                w = r;
                break;
            }
            case PageControlKind::Check:
                w = new QCheckBox(caption, &parent);
                break;
            case PageControlKind::PushButton:
            case PageControlKind::DefaultButton:
            case PageControlKind::PictureButton: {
                auto* b = new QPushButton(
                    c.kind == PageControlKind::PictureButton ? QString() : caption, &parent);
                // Inside a dialog, Qt makes push buttons auto-default, and Enter would then press
                // whichever one has the focus. Only a DefaultButton entry is made the default.
                b->setAutoDefault(false);
                b->setDefault(c.kind == PageControlKind::DefaultButton);
                w = b;
                break;
            }
        }
        // The caption names the control for screen readers and tests, also where it is not
        // drawn (a picture button).
        if (!caption.isEmpty()) {
            w->setAccessibleName(caption);
        }
        // Controls without an id share the value -1 and would overwrite one another in the map, so
        // they are reachable through all() only.
        if (c.id != kNoId) {
            w->setObjectName(QString::number(c.id));
            byId_[c.id] = w;
        }
        w->setGeometry(dialogRect(c.x, c.y, c.width, c.height));
        w->setEnabled(c.enabled);
        if (!c.visible) {
            w->setVisible(false);
        }
        all_.push_back(w);
    }
    // The group boxes lie behind the controls they frame.
    for (QGroupBox* box : boxes) {
        // New siblings are stacked on top of older ones, so a box listed after its controls would
        // cover them and take their clicks. Lowering waits until every widget exists, and leaves
        // the order in all_ alone.
        box->lower();
    }
}

QWidget* PageControls::control(int id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

QButtonGroup* PageControls::radioGroup(int firstId) const {
    const auto it = groups_.find(firstId);
    return it == groups_.end() ? nullptr : it->second;
}

void PageControls::setRadioChoice(int firstId, int choice) const {
    QButtonGroup* group = radioGroup(firstId);
    if (group == nullptr) {
        return;
    }
    const QList<QAbstractButton*> buttons = group->buttons();
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while the marks are set. That is what makes a choice of -1 able to clear the whole group.
    group->setExclusive(false);
    for (int i = 0; i < buttons.size(); ++i) {
        const QSignalBlocker block(buttons[i]);
        buttons[i]->setChecked(i == choice);
    }
    group->setExclusive(true);
}

int PageControls::radioChoice(int firstId) const {
    // An unknown id gives -1 too, the same answer as a group with nothing checked.
    QButtonGroup* group = radioGroup(firstId);
    if (group == nullptr) {
        return -1;
    }
    const QList<QAbstractButton*> buttons = group->buttons();
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked()) {
            return i;
        }
    }
    return -1;
}

// --- SheetPageWidget
// -------------------------------------------------------------------------------

SheetPageWidget::SheetPageWidget(const char* caption, int widthDu, int heightDu,
                                 std::span<const PageControl> controls, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(QString::fromLatin1(caption));
    setFont(dialogFont());
    setMinimumSize(dialogUnitsToPixelsX(widthDu), dialogUnitsToPixelsY(heightDu));
    controls_.build(*this, controls);
}

void SheetPageWidget::ensureInitialised() {
    if (!initialised_) {
        // The flag is set before the calls, so an initialise() that leads back here, by showing
        // the page for instance, does not start a second run. The constructor cannot do this work
        // because initialise() is still pure virtual there.
        initialised_ = true;
        initialise();
        refresh();
    }
}

void SheetPageWidget::showEvent(QShowEvent* event) {
    ensureInitialised();
    QWidget::showEvent(event);
}

}  // namespace korvane::sheet::ui
