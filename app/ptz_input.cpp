// Qt key and mouse events as the pan/tilt/zoom controller's key events and cursor messages.
#include "app/ptz_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QWidget>
#include <QWindow>

namespace korvane::app {

using control::CursorWindow;
using control::KeyEvent;
using control::MouseMessage;
using control::PtzKey;

// --- Keys ------------------------------------------------------------------------------------

namespace {

// How long a key-up waits for the key-down that would make it a repeat. The platform sends the
// two together; a person cannot let go and press again this fast.
constexpr int kRepeatPairMs = 30;

}  // namespace

// The filter goes on the application rather than on the window because the native window may not
// exist yet; eventFilter() looks it up again at each event. It is installed last, when the timer
// that ends a held-back key-up is already set up. The QApplication must exist by now.
PtzKeyFilter::PtzKeyFilter(QWidget& window, control::PtzControl& ptz, QObject* parent)
    : QObject(parent), window_(window), ptz_(ptz) {
    heldBack_.setSingleShot(true);
    heldBack_.setInterval(kRepeatPairMs);
    connect(&heldBack_, &QTimer::timeout, this, [this] { releaseHeldKeyUp(); });
    qApp->installEventFilter(this);
}

// The application can be gone before this object, and qApp is null then.
PtzKeyFilter::~PtzKeyFilter() {
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
}

// Anything but a KeyRelease is turned into a Down, so callers must pass key presses and releases
// only. The arrows are accepted with or without the keypad modifier; plus and minus need it. For
// example, Ctrl with the keypad's + gives KeypadPlus with ctrl set, while the + of the main
// keyboard gives nothing.
std::optional<KeyEvent> PtzKeyFilter::translate(const QKeyEvent& event) {
    KeyEvent e;
    e.kind = event.type() == QEvent::KeyRelease ? KeyEvent::Kind::Up : KeyEvent::Kind::Down;
    e.shift = event.modifiers().testFlag(Qt::ShiftModifier);
    e.ctrl = event.modifiers().testFlag(Qt::ControlModifier);
    e.autoRepeat = event.isAutoRepeat();
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    switch (event.key()) {
        case Qt::Key_Shift:
            e.key = PtzKey::Shift;
            break;
        case Qt::Key_Control:
            e.key = PtzKey::Ctrl;
            break;
        case Qt::Key_Up:
            e.key = PtzKey::Up;
            break;
        case Qt::Key_Down:
            e.key = PtzKey::Down;
            break;
        case Qt::Key_Left:
            e.key = PtzKey::Left;
            break;
        case Qt::Key_Right:
            e.key = PtzKey::Right;
            break;
        case Qt::Key_Plus:
            if (!keypad) {
                return std::nullopt;  // only the keypad's + zooms
            }
            e.key = PtzKey::KeypadPlus;
            break;
        case Qt::Key_Minus:
            if (!keypad) {
                return std::nullopt;
            }
            e.key = PtzKey::KeypadMinus;
            break;
        default:
            return std::nullopt;
    }
    return e;
}

// With no focused control, a letter key gives true and Escape gives false; with the focus on a
// button both give false.
bool PtzKeyFilter::reachesWindowItself(const QWidget& window, const QKeyEvent& event) {
    const QWidget* focus = window.focusWidget();
    if (focus != nullptr && focus != &window) {
        return false;  // a control had it and passed it on
    }
    switch (event.key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return false;  // the window's own keyboard interface
        default:
            return true;
    }
}

bool PtzKeyFilter::isArrow(PtzKey key) {
    return key == PtzKey::Up || key == PtzKey::Down || key == PtzKey::Left || key == PtzKey::Right;
}

// With no focus widget the cast gets null and returns null, so the answer is false.
bool PtzKeyFilter::focusOnRadioButton() const {
    return qobject_cast<const QRadioButton*>(window_.focusWidget()) != nullptr;
}

bool PtzKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return false;
    }
    // The filter on the application also sees the event again when Qt passes it to the focused
    // control, and sees the keys of other windows. This test lets through just the delivery to
    // this window's QWindow, so a key is not handled twice. Before the native window exists,
    // windowHandle() is null and nothing matches.
    if (!watched->isWindowType() || watched != window_.windowHandle()) {
        return false;
    }
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    auto key = translate(*keyEvent);
    if (!key) {
        return false;
    }
    const quint64 time = keyEvent->timestamp();
    if (key->kind == KeyEvent::Kind::Down) {
        // A key-up of Left at time 5000 followed by a key-down of Left at 5000 is one repeat: the
        // controller gets no Up, just a Down marked autoRepeat. A key-down at 5033, or one of
        // another key, first delivers the held Up and then counts as a new press, so the
        // controller sees the events in their real order.
        if (heldKeyUp_ && heldKeyUp_->key == key->key && time == heldKeyUpTime_) {
            // The key-up held back and this key-down are one repeat of a held key.
            heldBack_.stop();
            heldKeyUp_.reset();
            key->autoRepeat = true;
        } else {
            releaseHeldKeyUp();
        }
        const bool consumed = ptz_.PreTranslateMessage(*key);
        // An arrow key passed on moves the focus among the controls; on a radio button it would
        // also check the next one, and steering the head must not change the zoom preset, the
        // flash or the review choice. There it stops.
        return consumed || (isArrow(key->key) && focusOnRadioButton());
    }
    // There is room for one held key-up, so an earlier one is delivered before this one takes its
    // place.
    releaseHeldKeyUp();
    // The platform has marked this key-up as a repeat, so there is no pair to wait for; it goes on
    // at once with its flag set.
    if (key->autoRepeat) {
        return ptz_.PreTranslateMessage(*key);
    }
    heldKeyUp_ = key;
    heldKeyUpTime_ = time;
    heldBack_.start();
    // The controller has not seen this key-up yet; it gets it from releaseHeldKeyUp(), at the next
    // handled key or when the timer fires.
    return true;
}

void PtzKeyFilter::releaseHeldKeyUp() {
    heldBack_.stop();
    if (heldKeyUp_) {
        // The key-up is copied and the slot emptied before the controller is called, so a key
        // event or timeout arriving during that call cannot deliver it a second time.
        const KeyEvent up = *heldKeyUp_;
        heldKeyUp_.reset();
        ptz_.PreTranslateMessage(up);
    }
}

// --- Mouse on the buttons --------------------------------------------------------------------

PtzButtonFilter::PtzButtonFilter(control::PtzControl& ptz, QObject* parent)
    : QObject(parent), ptz_(ptz) {}

void PtzButtonFilter::watch(QAbstractButton* button, CursorWindow window) {
    // Without tracking, Qt sends moves only while a mouse button is down, and eventFilter()
    // ignores those.
    button->setMouseTracking(true);
    button->setContextMenuPolicy(Qt::PreventContextMenu);
    button->installEventFilter(this);
    buttons_[button] = window;
}

bool PtzButtonFilter::eventFilter(QObject* watched, QEvent* event) {
    const auto it = buttons_.find(watched);
    if (it == buttons_.end()) {
        return false;
    }
    const CursorWindow window = it->second;
    // The cast holds because watch() alone fills the map, and it takes only QAbstractButton
    // pointers.
    auto* button = static_cast<QAbstractButton*>(watched);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            const MouseMessage message = e->button() == Qt::LeftButton    ? MouseMessage::LeftPress
                                         : e->button() == Qt::RightButton ? MouseMessage::RightPress
                                                                          : MouseMessage::Other;
            ptz_.OnSetCursor(window, message, e->modifiers().testFlag(Qt::ShiftModifier),
                             e->modifiers().testFlag(Qt::ControlModifier));
            // Let go while the handler ran (a message box was up): the button gets no press.
            return e->button() == Qt::LeftButton &&
                   !QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
        }
        // Qt sends this in place of a second press, so two quick right clicks give the controller
        // one RightPress and then Other, not two presses.
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            ptz_.OnSetCursor(window, MouseMessage::Other,
                             e->modifiers().testFlag(Qt::ShiftModifier),
                             e->modifiers().testFlag(Qt::ControlModifier));
            return false;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->buttons() == Qt::NoButton) {
                ptz_.OnSetCursor(window, MouseMessage::Move,
                                 e->modifiers().testFlag(Qt::ShiftModifier),
                                 e->modifiers().testFlag(Qt::ControlModifier));
            }
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A pressed button keeps receiving the mouse outside its area, so the release arrives
            // here with a position relative to the button. On a button 40 pixels wide, x = 45 is
            // outside. While another mouse button is still down, nothing is reported.
            if (e->buttons() == Qt::NoButton && !button->rect().contains(e->position().toPoint())) {
                ptz_.OnSetCursor(CursorWindow::Other, MouseMessage::Move, false, false);
            }
            return false;
        }
        case QEvent::Leave:
            // A Leave event carries no button state, so the application's is read. Leaving with a
            // mouse button down is left to the release case above.
            if (QGuiApplication::mouseButtons() == Qt::NoButton) {
                ptz_.OnSetCursor(CursorWindow::Other, MouseMessage::Move, false, false);
            }
            return false;
        default:
            return false;
    }
}

}  // namespace korvane::app
