// The Qt side of pan/tilt/zoom: a key filter for the main window and a mouse filter for its
// buttons, translating Qt's events into the controller's.
#pragma once

#include <QObject>
#include <QTimer>

#include <map>
#include <optional>

#include "control/ptz_control.h"

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace korvane::app {

// The pan/tilt/zoom keyboard control for one top-level window.
//
// The filter sits on the application and acts only on key events addressed to the window's
// native window (its QWindow). Qt hands every key event of a window to that object first and
// only then to the focused control, so the filter sees each key once, before any control, as a
// dialog's message pre-translation does. A consumed event never reaches the control; a passed
// one goes on to Qt's normal key handling (the arrows move the focus, for instance).
//
// A held key repeats. Where the platform marks its repeats, a repeat's key-up is no release.
// Where it does not (X11 sends each repeat as a key-up and a key-down with the same timestamp,
// and Qt cannot always tell them from a real release), a key-up is held back for a moment: a
// key-down of the same key with the same timestamp makes the pair a repeat; anything else, or
// the moment passing, lets the key-up through as a release. Key-ups of the handled keys are
// consumed, as nothing in the window acts on them.
class PtzKeyFilter final : public QObject {
  public:
    PtzKeyFilter(QWidget& window, control::PtzControl& ptz, QObject* parent = nullptr);
    ~PtzKeyFilter() override;

    // A Qt key event as the controller sees it; nothing for the keys it does not handle.
    static std::optional<control::KeyEvent> translate(const QKeyEvent& event);

    // Whether a key press delivered to `window` reached the window itself: no control had the
    // focus, and it is not one of the keys the window's own keyboard interface uses.
    static bool reachesWindowItself(const QWidget& window, const QKeyEvent& event);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void releaseHeldKeyUp();
    static bool isArrow(control::PtzKey key);
    // Whether the window's keyboard focus is on one of its radio buttons.
    bool focusOnRadioButton() const;

    QWidget& window_;
    control::PtzControl& ptz_;
    QTimer heldBack_;
    std::optional<control::KeyEvent> heldKeyUp_;
    quint64 heldKeyUpTime_ = 0;
};

// The mouse on the zoom, pan/tilt and Home buttons.
//
// The controller works on the cursor messages of the window: which control is under the mouse
// and which mouse message brought it there, with nothing while a button holds the mouse. Qt has
// no such message per control; the filter builds the same sequence from each button's own
// events: a press is a press over that button; a move without a mouse button down is a move over
// it (the buttons track the mouse for this); a move with a mouse button down is ignored, as the
// button holds the mouse then; leaving the button, or releasing the mouse outside it, puts the
// mouse over another window; a double click is another message over the button. Every event
// still goes on to the button, except a left press whose mouse button was let go while the
// handler ran (behind a message box), so that the button does not stay pushed.
class PtzButtonFilter final : public QObject {
  public:
    explicit PtzButtonFilter(control::PtzControl& ptz, QObject* parent = nullptr);

    // Watches `button` as `window`. It tracks the mouse from now on and has no context menu (a
    // right press on Home stores the position).
    void watch(QAbstractButton* button, control::CursorWindow window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    control::PtzControl& ptz_;
    std::map<QObject*, control::CursorWindow> buttons_;
};

}  // namespace korvane::app
