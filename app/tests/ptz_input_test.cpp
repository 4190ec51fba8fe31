// The key and button filters and the buttons' pictures, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/button_art.h"
#include "app/ptz_input.h"
#include "control/tests/input_fixture.h"
#include "testsupport/offscreen_qt.h"

namespace korvane::app {
namespace {

using control::CursorWindow;

// Registered during static initialisation, hence before the tests run, as widgets need a
// QApplication. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("app_ptz_input_test"));

// Counts the key presses that reach a widget.
class KeyCounter final : public QObject {
  public:
    int presses = 0;

  protected:
    // Returning false passes the event on, so counting does not change what the button receives.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            ++presses;
        }
        return false;
    }
};

// A window with the seven buttons, steering the simulated head through the adapters. Events go
// in through the window's QWindow, the way the platform delivers them.
class PtzInput : public control::testing::InputFixture {
  protected:
    void SetUp() override {
        InputFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(400, 200);
        // The buttons don't overlap and end above y = 40, which leaves (200, 150) free as a point
        // on the bare window.
        const std::vector<std::pair<CursorWindow, QRect>> layout{
            {CursorWindow::ZoomIn, {10, 10, 30, 30}},   {CursorWindow::ZoomOut, {50, 10, 30, 30}},
            {CursorWindow::TiltUp, {90, 10, 30, 30}},   {CursorWindow::TiltDown, {130, 10, 30, 30}},
            {CursorWindow::PanLeft, {170, 10, 30, 30}}, {CursorWindow::PanRight, {210, 10, 30, 30}},
            {CursorWindow::Home, {250, 10, 60, 30}},
        };
        buttons = std::make_unique<PtzButtonFilter>(ptz);
        for (const auto& [which, rect] : layout) {
            auto* b = new QPushButton(QStringLiteral("b"), window.get());
            b->setGeometry(rect);
            b->installEventFilter(&counter);
            buttons->watch(b, which);
            button[static_cast<int>(which)] = b;
        }
        keys = std::make_unique<PtzKeyFilter>(*window, ptz);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Gives the keys a receiver. The tests that count key presses or ask about the focus build
        // on this.
        at(CursorWindow::PanRight)->setFocus();
        restart();
    }

    // The filters go before the window and buttons they were given, and the fixture that holds
    // `ptz` goes last.
    void TearDown() override {
        keys.reset();
        buttons.reset();
        window.reset();
        InputFixture::TearDown();
    }

    // Null until the widget has its native window, which `show()` creates, so it is of use only
    // once the window has been shown.
    QWindow* win() { return window->windowHandle(); }
    QPushButton* at(CursorWindow w) { return button[static_cast<int>(w)]; }
    // The buttons are direct children of the window, so their geometry is already in the
    // coordinates the mouse helpers send.
    QPoint centre(CursorWindow w) { return at(w)->geometry().center(); }

    // A key event as the platform hands it to the window, each at a later time unless it is
    // the second half of a pair.
    void key(QEvent::Type type, int k, Qt::KeyboardModifiers mods = {}, bool repeat = false,
             bool sameTime = false) {
        // A key-up and key-down with equal timestamps form an unmarked repeat; 40 ms apart they
        // are separate strokes.
        if (!sameTime) {
            time += 40;
        }
        QKeyEvent event(type, k, mods, QString(), repeat);
        event.setTimestamp(time);
        // Delivery is synchronous: the event may live on the stack, and what it caused can be
        // checked right after the call.
        QCoreApplication::sendEvent(win(), &event);
    }
    void down(int k, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
        key(QEvent::KeyPress, k, mods, repeat);
    }
    void up(int k, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
        key(QEvent::KeyRelease, k, mods, repeat);
    }
    // A repeat as X11 sends it: key-up and key-down at the same time, neither marked.
    void unmarkedRepeat(int k) {
        key(QEvent::KeyRelease, k);
        // Keeps the key-up's time. After a first key-down at 1040, both halves of the next repeat
        // carry 1080.
        key(QEvent::KeyPress, k, {}, false, true);
    }
    // Lets a key-up that waits for a repeat's key-down through.
    void settle() { QTest::qWait(80); }

    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(win(), b, mods, p);
    }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(win(), b, {}, p);
    }
    void move(QPoint p) { QTest::mouseMove(win(), p); }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<PtzButtonFilter> buttons;
    std::unique_ptr<PtzKeyFilter> keys;
    // Indexed by the value of `CursorWindow`, which must stay below 8. The window owns the
    // buttons, so these pointers dangle once it is reset.
    QPushButton* button[8] = {};
    KeyCounter counter;
    // Timestamps for the key events only. The numbers after the @ in `sent()` do not follow them.
    quint64 time = 1000;
};

// --- Keys ------------------------------------------------------------------------------------

TEST_F(PtzInput, HeldRightStepsThenPansAndOnlyPassedKeysReachTheButtons) {
    down(Qt::Key_Right);
    for (int i = 0; i < 5; ++i) {
        unmarkedRepeat(Qt::Key_Right);
    }
    up(Qt::Key_Right);
    // Of the six key-downs, four send 163, one starts the motion with 64 and one sends nothing.
    // The stop, 65, is still missing because the last key-up could be the first half of another
    // repeat; `settle()` waits that out.
    EXPECT_EQ(sent(), (std::vector<std::string>{"163@0", "163@0", "163@0", "163@0", "64@0"}));
    settle();
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"163@0", "163@0", "163@0", "163@0", "64@0", "65@85"}));
    // The four single steps went on to the focused control; the motion's key-downs did not.
    EXPECT_EQ(counter.presses, 4);
}

TEST_F(PtzInput, RepeatsMarkedByThePlatformAreRepeatsToo) {
    down(Qt::Key_Right);
    for (int i = 0; i < 5; ++i) {
        // Here the two halves are 40 ms apart, so only the repeat flag can tell them from a real
        // release and press.
        up(Qt::Key_Right, {}, true);
        down(Qt::Key_Right, {}, true);
    }
    up(Qt::Key_Right);
    settle();
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"163@0", "163@0", "163@0", "163@0", "64@0", "65@85"}));
}

TEST_F(PtzInput, ARealReleaseIsNotTakenForARepeat) {
    // With this type the first key-down starts a motion at once (74) instead of sending single
    // steps (163).
    state.m_CameraType = 1;
    down(Qt::Key_Right);
    up(Qt::Key_Right);
    down(Qt::Key_Right);  // pressed again, later
    up(Qt::Key_Right);
    // The held-back stop has to go out before the new motion starts, hence 65 ahead of 73. Left is
    // never let go, so no third stop follows.
    down(Qt::Key_Left);  // another key right after a release
    settle();
    EXPECT_EQ(sent(), (std::vector<std::string>{"74@0", "65@85", "74@85", "65@170", "73@170"}));
}

TEST_F(PtzInput, ModifiersOfTheEventChooseTheSpeed) {
    state.m_CameraType = 1;
    down(Qt::Key_Left, Qt::ShiftModifier);
    up(Qt::Key_Left, Qt::ShiftModifier);
    down(Qt::Key_Down, Qt::ControlModifier);
    up(Qt::Key_Down, Qt::ControlModifier);
    settle();
    EXPECT_EQ(sent(), (std::vector<std::string>{"73@0", "65@85", "72@85", "65@170"}));
}

TEST_F(PtzInput, ShiftAndCtrlKeysResendARunningMotion) {
    state.m_CameraType = 1;
    down(Qt::Key_Left);
    down(Qt::Key_Shift, Qt::ShiftModifier);
    up(Qt::Key_Shift);
    down(Qt::Key_Control, Qt::ControlModifier);
    up(Qt::Key_Control);
    up(Qt::Key_Left);
    settle();
    // The plain key-down and the pressed Shift both send 73, Ctrl sends 75, and letting go of
    // either modifier sends 63. The stop comes only with the release of Left itself.
    EXPECT_EQ(sent(), (std::vector<std::string>{"73@0", "73@0", "63@0", "75@0", "63@0", "65@85"}));
}

TEST_F(PtzInput, OnlyTheKeypadsPlusAndMinusZoom) {
    down(Qt::Key_Plus);
    up(Qt::Key_Plus);
    down(Qt::Key_Minus);
    up(Qt::Key_Minus);
    settle();
    EXPECT_TRUE(sent().empty());
    down(Qt::Key_Plus, Qt::KeypadModifier);
    // A repeat while the zoom is running sends nothing: 1 appears once in the expected list.
    down(Qt::Key_Plus, Qt::KeypadModifier, true);
    up(Qt::Key_Plus, Qt::KeypadModifier);
    // With Shift held, the keypad's minus starts the zoom with 22; the release sends the same
    // stop, 3, as for plus.
    down(Qt::Key_Minus, Qt::KeypadModifier | Qt::ShiftModifier);
    up(Qt::Key_Minus, Qt::KeypadModifier);
    settle();
    EXPECT_EQ(sent(), (std::vector<std::string>{"1@0", "3@85", "22@85", "3@170"}));
}

TEST_F(PtzInput, KeysOfAnotherWindowAreNotTouched) {
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // The same key that steers from the fixture's window, sent to a second top-level window while
    // the filter is alive.
    qt_handleKeyEvent(other.windowHandle(), QEvent::KeyPress, Qt::Key_Right, {});
    qt_handleKeyEvent(other.windowHandle(), QEvent::KeyRelease, Qt::Key_Right, {});
    settle();
    EXPECT_TRUE(sent().empty());
}

TEST_F(PtzInput, AStrayKeyReachesTheWindowOnlyWhenNoControlHasTheFocus) {
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, {});
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, {});
    EXPECT_FALSE(PtzKeyFilter::reachesWindowItself(*window, letter));
    // Takes the focus from the button that `SetUp` gave it to. Escape is refused even then, so the
    // focus alone does not decide.
    window->focusWidget()->clearFocus();
    EXPECT_TRUE(PtzKeyFilter::reachesWindowItself(*window, letter));
    EXPECT_FALSE(PtzKeyFilter::reachesWindowItself(*window, escape));
}

// --- Mouse -----------------------------------------------------------------------------------

TEST_F(PtzInput, PressOnZoomInZoomsUntilTheMouseMovesOverIt) {
    const QPoint p = centre(CursorWindow::ZoomIn);
    move(p);
    press(p);
    move(p + QPoint(2, 0));  // the button holds the mouse: no stop yet
    // Letting go over the button does not stop the zoom; the motion stays active until the mouse
    // next moves.
    release(p + QPoint(2, 0));
    EXPECT_EQ(sent(), std::vector<std::string>{"1@0"});
    EXPECT_EQ(ptz.m_MouseMotionActive, 1);
    move(p + QPoint(3, 1));
    EXPECT_EQ(sent(), (std::vector<std::string>{"1@0", "3@75"}));
    EXPECT_EQ(ptz.m_MouseMotionActive, 0);
}

TEST_F(PtzInput, LeavingAPanButtonStopsZoomAndPanTilt) {
    const QPoint p = centre(CursorWindow::PanLeft);
    move(p);
    press(p, Qt::LeftButton, Qt::ControlModifier);
    release(p);
    move({200, 150});  // the window's background
    // Ctrl chooses 75, as it does for the Left key. Leaving stops both kinds of motion, first the
    // zoom with 3 and then pan and tilt with 65, although only a pan was running.
    EXPECT_EQ(sent(), (std::vector<std::string>{"75@0", "3@0", "65@100"}));
    EXPECT_EQ(ptz.m_PanLeftHeld, 0);
}

TEST_F(PtzInput, ReleasingOutsideTheButtonStops) {
    const QPoint p = centre(CursorWindow::TiltUp);
    move(p);
    press(p);
    // The mouse leaves with its button still down, so the release lands on the background and not
    // on the button that began the motion.
    move({200, 150});
    release({200, 150});
    EXPECT_EQ(sent(), (std::vector<std::string>{"61@0", "3@0", "65@100"}));
    EXPECT_EQ(ptz.m_MouseMotionActive, 0);
}

TEST_F(PtzInput, RightPressOnHomeSavesThePosition) {
    control::testing::AnsweringModule module;
    module.panAnswers = {65000};
    module.tiltAnswers = {12};
    module.zoomAnswers = {300};
    device->setControlModule(&module);
    const QPoint p = centre(CursorWindow::Home);
    move(p);
    press(p, Qt::RightButton);
    release(p, Qt::RightButton);
    // The pan answer is read as a signed 16-bit number: 65000 - 65536 = -536. The tilt's 12 is
    // below 32768 and stays as it is.
    EXPECT_EQ(settings.m_PanSetting, -536);
    EXPECT_EQ(settings.m_TiltSetting, 12);
    EXPECT_EQ(settings.m_ZoomSetting, 300);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].text, "Save PTZ Position");
    // With this policy Qt hands the right press to the button instead of turning it into a context
    // menu.
    EXPECT_EQ(at(CursorWindow::Home)->contextMenuPolicy(), Qt::PreventContextMenu);
    // The module is local to this test and the device outlives it, so the device must let go of it
    // first.
    device->setControlModule(nullptr);
}

// A notice that the operator answers by letting go of the mouse before closing the box.
class ReleasingNotice final : public platform::Notice {
  public:
    // Has to be set before a box can appear, as calling an empty `std::function` throws.
    std::function<void()> whileShown;
    void messageBox(const std::string&, const std::string&) override { whileShown(); }
    void beep(unsigned, unsigned) override {}
};

TEST_F(PtzInput, AButtonLetGoBehindTheLockBoxDoesNotStayPushed) {
    settings.m_LockZoom = 1;
    ReleasingNotice box;
    // Works on the fixture's channel, settings and state but reports to `box`. Locals are
    // destroyed in reverse, so the filter goes before this control, and the control before the
    // box.
    control::PtzControl locked(channel, box, settings, state, view, "Korvane");
    PtzButtonFilter filter(locked);
    QPushButton* zoomOut = at(CursorWindow::ZoomOut);
    // Otherwise the fixture's own filter would handle the same press through `ptz` as well.
    zoomOut->removeEventFilter(buttons.get());
    filter.watch(zoomOut, CursorWindow::ZoomOut);
    const QPoint p = centre(CursorWindow::ZoomOut);
    // The release arrives while the press is still being handled, inside `messageBox`. Afterwards
    // no further release comes that could bring the button up again.
    box.whileShown = [&] { release(p); };
    move(p);
    press(p);
    EXPECT_FALSE(zoomOut->isDown());
    EXPECT_TRUE(sent().empty());
}

// --- Button art ------------------------------------------------------------------------------

TEST(ButtonArt, DressedButtonsCarryTheirNamesTipsAndPictures) {
    const std::vector<std::pair<ButtonArt, const char*>> arts{
        {ButtonArt::ZoomIn, "ZOOMIN"},    {ButtonArt::ZoomOut, "ZOOM OUT"},
        {ButtonArt::TiltUp, "Tilt Up"},   {ButtonArt::TiltDown, "Tilt Down"},
        {ButtonArt::PanLeft, "Pan Left"}, {ButtonArt::PanRight, "Pan Right"},
        {ButtonArt::Iris, "IRIS"},        {ButtonArt::Darker, "DARKER"},
    };
    std::vector<QImage> pictures;
    for (const auto& [art, name] : arts) {
        // The caption is a placeholder that dressing must clear, leaving the name to the
        // accessible name.
        QPushButton b(QStringLiteral("Button1"));
        b.resize(23, 24);
        dressButton(b, art);
        EXPECT_EQ(b.accessibleName(), QString::fromLatin1(name));
        EXPECT_TRUE(b.text().isEmpty());
        if (art != ButtonArt::Iris && art != ButtonArt::Darker) {
            EXPECT_TRUE(b.toolTip().contains(QStringLiteral("Shift: slow, Ctrl: fast"))) << name;
        }
        // Drawn for the pixel ratio asked for, not scaled up from a small picture.
        const QPixmap one = b.icon().pixmap(QSize(16, 16), 1.0);
        const QPixmap two = b.icon().pixmap(QSize(16, 16), 2.0);
        EXPECT_EQ(one.size(), QSize(16, 16));
        EXPECT_EQ(two.size(), QSize(32, 32));
        EXPECT_EQ(two.devicePixelRatio(), 2.0);
        const QImage big = two.toImage();
        // Doubles each pixel of the small picture. An icon that merely enlarged its 16 x 16
        // version that way would compare equal.
        const QImage scaled = one.toImage().scaled(32, 32);
        EXPECT_NE(big, scaled) << name;
        int opaque = 0;
        for (int y = 0; y < big.height(); ++y) {
            for (int x = 0; x < big.width(); ++x) {
                opaque += qAlpha(big.pixel(x, y)) > 128 ? 1 : 0;
            }
        }
        // Between 103 and 920 of the 1024 pixels must be mostly opaque, which rules out an empty
        // picture as well as a filled square.
        EXPECT_GT(opaque, 32 * 32 / 10) << name;
        EXPECT_LT(opaque, 32 * 32 * 9 / 10) << name;
        pictures.push_back(big);
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // Starting at `i + 1` compares each pair once and no picture with itself: 28 pairs for the
        // eight pictures.
        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
            EXPECT_NE(pictures[i], pictures[j]) << i << " and " << j << " look alike";
        }
    }
}

}  // namespace
}  // namespace korvane::app
