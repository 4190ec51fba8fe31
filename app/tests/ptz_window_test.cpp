// Steering through the real main window on the offscreen platform: keys, buttons, radios, sliders.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/tests/station_fixture.h"
#include "control/control_ids.h"
#include "control/tests/module_fixture.h"
#include "platform/registry_file.h"
#include "testsupport/offscreen_qt.h"
#include "testsupport/temp_dir.h"

namespace korvane::app {
namespace {

using namespace control::ids;

// Google Test takes ownership of the environment, so nothing here deletes it. The variable only
// makes the registration run as a static initialiser, ahead of main, so that the application
// exists before the first fixture builds a widget.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("app_ptz_window_test"));

// The station's main window, started and shown, on the simulated camera in this process with a
// PTZ Rev 2 head (type 4) and the default settings. Input goes in through the window's QWindow.
class Steering : public testing::StationWith<platform::RecordingNotice> {
  protected:
    void SetUp() override {
        StationWith::SetUp();
        start();
        dialog->show();
        // windowHandle() is null until the window has a native window, so win() can be used only
        // once the dialog has been shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // Keys sent to the window go to its focus widget. Starting on a push button gives them
        // one, and AKeyOnTheWindowItselfShowsKeyDown takes it away again.
        dialog->control(kTiltUp)->setFocus();
        // Drops whatever showing the window and moving the focus may have logged, so that a test
        // sees only the results of its own input.
        log->clear();
        notice.entries.clear();
    }

    QWindow* win() { return dialog->windowHandle(); }

    void key(QEvent::Type type, int k, Qt::KeyboardModifiers mods = {}, bool sameTime = false) {
        if (!sameTime) {
            // A new key event comes 40 after the last one, while the key-down of a repeat keeps
            // the time of its key-up. hold() with two repeats in a new fixture gives 1040, then
            // 1080 twice, 1120 twice, and the release at 1160.
            time += 40;
        }
        QKeyEvent event(type, k, mods);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(win(), &event);
    }
    // A held key as X11 delivers it: a key-down, then each repeat as a key-up and a key-down
    // with the same timestamp, then the release.
    void hold(int k, int repeats, Qt::KeyboardModifiers mods = {}) {
        key(QEvent::KeyPress, k, mods);
        for (int i = 0; i < repeats; ++i) {
            key(QEvent::KeyRelease, k, mods);
            key(QEvent::KeyPress, k, mods, true);
        }
        key(QEvent::KeyRelease, k, mods);
        // qWait runs the event loop while it waits, which a plain sleep would not, so the delayed
        // release can be handled before the test reads the commands.
        QTest::qWait(80);  // the release is held back briefly in case it is a repeat's
    }

    QPoint centre(int id) {
        QWidget* w = dialog->control(id);
        // Mouse events are sent to the window and not to the control, so the point must be in the
        // dialog's coordinates for Qt to find the control under it.
        return w->mapTo(dialog.get(), w->rect().center());
    }

    // Runs on through all hold() calls of one test, so a later key never has an earlier timestamp.
    // Each test has a new fixture and starts at 1000 again.
    quint64 time = 1000;
};

using Codes = std::vector<std::int64_t>;

TEST_F(Steering, HeldRightKeyStepsThenPansAndStops) {
    hold(Qt::Key_Right, 6);
    // Seven key-downs arrive, the first and six repeats. Five of them give a command, 163 four
    // times and then 64 once; the other two add nothing, and 65 comes last.
    EXPECT_EQ(commands(), (Codes{163, 163, 163, 163, 64, 65}));
}

TEST_F(Steering, KeypadPlusZoomsUntilReleased) {
    hold(Qt::Key_Plus, 3, Qt::KeypadModifier);
    // The four key-downs send 1 only once, and 3 follows at the end. A repeat's key-up taken for a
    // real release would put extra codes between them.
    EXPECT_EQ(commands(), (Codes{1, 3}));
}

TEST_F(Steering, KeysAreOffWhileAStillIsReviewed) {
    dialog->state().m_Reviewing = 1;
    hold(Qt::Key_Right, 6);
    EXPECT_TRUE(commands().empty());
}

TEST_F(Steering, AKeyOnTheWindowItselfShowsKeyDown) {
    QTest::keyClick(win(), Qt::Key_A);
    EXPECT_TRUE(notice.entries.empty());
    // The focus widget is the button set in SetUp. Without it the next key has no child to go to
    // and reaches the window itself, which is the case that gives the notice.
    dialog->focusWidget()->clearFocus();
    QTest::keyClick(win(), Qt::Key_A);
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0].text, "Key Down");
    EXPECT_EQ(notice.entries[0].caption, "Korvane");
}

TEST_F(Steering, PressOnZoomInZoomsUntilTheMouseMoves) {
    const QPoint p = centre(kZoomIn);
    QTest::mouseMove(win(), p);
    QTest::mousePress(win(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(win(), Qt::LeftButton, {}, p);
    // The button's release sends nothing, so the zoom goes on. The next mouse move sends 3, even
    // one of a single pixel each way.
    EXPECT_EQ(commands(), Codes{1});
    QTest::mouseMove(win(), p + QPoint(1, 1));
    EXPECT_EQ(commands(), (Codes{1, 3}));
}

TEST_F(Steering, PanButtonPressAndLeavingTheButton) {
    const QPoint p = centre(kPanLeft);
    QTest::mouseMove(win(), p);
    QTest::mousePress(win(), Qt::LeftButton, Qt::ShiftModifier, p);
    QTest::mouseRelease(win(), Qt::LeftButton, {}, p);
    QTest::mouseMove(win(), centre(kCapture));
    // The commands are read once, after the pointer has reached another control. This fixes the
    // order 73, 3, 65, but not whether the release or the move sent the last two.
    EXPECT_EQ(commands(), (Codes{73, 3, 65}));
}

TEST_F(Steering, HomeRightPressSavesAndClickReturns) {
    const QPoint p = centre(kHome);
    QTest::mouseMove(win(), p);
    QTest::mousePress(win(), Qt::RightButton, {}, p);
    QTest::mouseRelease(win(), Qt::RightButton, {}, p);
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0].text, "Save PTZ Position");
    EXPECT_EQ(commands(), (Codes{156, 155}));
    // Cleared so that the codes of the right press, 156 and 155, do not mix with those of the left
    // click that follows.
    log->clear();
    QTest::mouseClick(win(), Qt::LeftButton, {}, p);
    EXPECT_EQ(commands(), (Codes{160, 157}));
}

TEST_F(Steering, ButtonsCarryPicturesNamesAndTips) {
    const std::pair<int, const char*> buttons[] = {
        {kZoomIn, "ZOOMIN"},    {kZoomOut, "ZOOM OUT"},   {kIris, "IRIS"},
        {kDarker, "DARKER"},    {kTiltUp, "Tilt Up"},     {kTiltDown, "Tilt Down"},
        {kPanLeft, "Pan Left"}, {kPanRight, "Pan Right"},
    };
    for (const auto& [id, name] : buttons) {
        auto* b = qobject_cast<QPushButton*>(dialog->control(id));
        ASSERT_NE(b, nullptr);
        // The buttons show an icon and no text, so the accessible name is what carries the words.
        // It is compared exactly, including upper and lower case.
        EXPECT_EQ(b->accessibleName(), QString::fromLatin1(name));
        EXPECT_FALSE(b->icon().isNull()) << name;
        EXPECT_TRUE(b->text().isEmpty()) << name;
        EXPECT_FALSE(b->toolTip().isEmpty()) << name;
    }
    EXPECT_TRUE(dialog->control(kPanRight)->toolTip().contains("Shift: slow, Ctrl: fast"));
    EXPECT_TRUE(dialog->control(kZoomOut)->toolTip().contains("Shift: slow, Ctrl: fast"));
}

TEST_F(Steering, IrisAndTheFlashRadios) {
    QTest::mouseClick(win(), Qt::LeftButton, {}, centre(kIris));
    QTest::mouseClick(win(), Qt::LeftButton, {}, centre(kDarker));
    EXPECT_EQ(commands(), (Codes{6, 5}));
    log->clear();

    auto* group = qobject_cast<QGroupBox*>(dialog->control(kBrightnessGroup));
    auto* distance = qobject_cast<QLineEdit*>(dialog->control(kSubjectDistance));
    // Set before the click, because turning the flash on fills the distance box from this level:
    // 17 reads as 2.75 Feet, and one press of kDarker takes it to 16 and 2.7 Feet.
    dialog->settings().m_FlashIrisLevel = 17;
    QTest::mouseClick(win(), Qt::LeftButton, {}, centre(kFlashOn));
    EXPECT_EQ(dialog->settings().m_FlashCapture, 1);
    EXPECT_EQ(group->title(), "Flash Brightness");
    EXPECT_EQ(distance->text(), " 2.75 Feet ");
    QTest::mouseClick(win(), Qt::LeftButton, {}, centre(kDarker));
    EXPECT_EQ(dialog->settings().m_FlashIrisLevel, 16);
    EXPECT_EQ(distance->text(), " 2.7 Feet ");
    QTest::mouseClick(win(), Qt::LeftButton, {}, centre(kFlashOff));
    EXPECT_EQ(dialog->settings().m_FlashCapture, 0);
    EXPECT_EQ(group->title(), "Live Brightness");
    EXPECT_EQ(distance->text(), "NA");
    // The log was last cleared before the flash was turned on. With the flash on, kDarker changes
    // the stored level and sends no command, whereas the same button sent 5 at the start of the
    // test.
    EXPECT_TRUE(commands().empty());
}

TEST_F(Steering, ReviewSlidersAndDefault) {
    auto* red = qobject_cast<QAbstractSlider*>(dialog->control(kRedSlider));
    auto* redValue = qobject_cast<QLineEdit*>(dialog->control(kRedValue));
    // The correction has the opposite sign to the slider's value: two steps towards lower values
    // give 2, not -2.
    red->triggerAction(QAbstractSlider::SliderSingleStepSub);
    red->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(redValue->text(), "2");
    EXPECT_EQ(dialog->settings().m_RedLiveCorrection, 2);
    dialog->OnCommand(kColorDefault);
    EXPECT_EQ(red->value(), 0);
    EXPECT_EQ(redValue->text(), "0");
    EXPECT_EQ(dialog->settings().m_RedLiveCorrection, 0);
}

// Up is towards the slider's lowest position and so a positive correction: the Up key, and a
// click on the track above the thumb; Down and a click below it the other way.
TEST_F(Steering, AReviewSliderMovedUpGivesAPositiveCorrection) {
    auto* red = qobject_cast<QAbstractSlider*>(dialog->control(kRedSlider));
    auto* redValue = qobject_cast<QLineEdit*>(dialog->control(kRedValue));
    // A hidden widget cannot take the keyboard focus. The test before this one uses triggerAction,
    // which needs neither focus nor a visible slider.
    red->show();
    red->setFocus();
    QTest::keyClick(red, Qt::Key_Up);
    QTest::keyClick(red, Qt::Key_Up);
    EXPECT_EQ(redValue->text(), "2");
    QTest::keyClick(red, Qt::Key_Down);
    EXPECT_EQ(redValue->text(), "1");
    dialog->OnCommand(kColorDefault);
    QTest::mouseClick(red, Qt::LeftButton, {}, QPoint(red->width() / 2, 2));
    // The cast reads the setting as a signed byte, so that 255 counts as -1. Only the sign is
    // checked, because how far a click on the track moves the thumb depends on the slider's page
    // step.
    EXPECT_GT(static_cast<std::int8_t>(dialog->settings().m_RedLiveCorrection), 0)
        << redValue->text().toStdString();
    // Back to 0 first, so that the click near the bottom is judged by itself and not on top of the
    // correction from the click near the top.
    dialog->OnCommand(kColorDefault);
    QTest::mouseClick(red, Qt::LeftButton, {}, QPoint(red->width() / 2, red->height() - 3));
    EXPECT_LT(static_cast<std::int8_t>(dialog->settings().m_RedLiveCorrection), 0)
        << redValue->text().toStdString();
}

// Steering with the arrow keys while a radio button has the focus moves the head and leaves
// every choice as it was.
TEST_F(Steering, ArrowKeysOnARadioButtonSteerWithoutChangingTheChoice) {
    for (const int id : {kPreviewYes, kPreviewNo, kFlashOff}) {
        SCOPED_TRACE(id);
        auto* radio = qobject_cast<QRadioButton*>(dialog->control(id));
        radio->setChecked(true);
        radio->setFocus();
        // Taken after setChecked, so that it holds the choice the test has just made. Both radio
        // pairs are recorded, since a key could change the pair without the focus too.
        std::map<int, bool> before;
        for (const int r : {kPreviewYes, kPreviewNo, kFlashOff, kFlashOn}) {
            before[r] = qobject_cast<QRadioButton*>(dialog->control(r))->isChecked();
        }
        log->clear();
        // By default Qt uses the arrow keys to move between the radio buttons of a group and check
        // the next one, so all four directions are tried.
        for (const int k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left}) {
            hold(k, 6);
        }
        for (const auto& [r, checked] : before) {
            EXPECT_EQ(qobject_cast<QRadioButton*>(dialog->control(r))->isChecked(), checked) << r;
        }
        EXPECT_FALSE(commands().empty()) << "the keys did not steer";
    }
}

// A distance text wider than its box shows from its start.
TEST_F(Steering, TheDistanceBoxShowsItsTextFromTheStart) {
    auto* distance = qobject_cast<QLineEdit*>(dialog->control(kSubjectDistance));
    dialog->settings().m_FlashIrisLevel = 1;
    QTest::mouseClick(win(), Qt::LeftButton, {}, centre(kFlashOn));
    // Guards the test's own premise: if the text fitted in the box, a cursor at 0 would show
    // nothing about which end is visible.
    ASSERT_GT(distance->fontMetrics().horizontalAdvance(distance->text()), distance->width() - 6)
        << "the text fits anyway: " << distance->text().toStdString();
    // QLineEdit scrolls to keep its cursor in view, and setText leaves the cursor at the end, so a
    // long text shows its start only when the cursor is put back to 0.
    EXPECT_EQ(distance->cursorPosition(), 0);
}

}  // namespace
}  // namespace korvane::app
