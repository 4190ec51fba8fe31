// Pan, tilt and zoom from key and cursor sequences, against the module's request log.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "control/ptz_control.h"
#include "control/tests/input_fixture.h"
#include "sim/camera_head.h"

namespace korvane::control {
namespace {

using testing::AnsweringModule;
using testing::InputFixture;
using testing::Script;
using testing::StampedNotice;

// The settings a case runs with.
struct Rig {
    // The defaults are type 4 at speed 1 with nothing rotated, reversed, locked or under review,
    // so a case names only the fields that differ: `{.type = 1}` still runs at speed 1.
    int type = 4;
    // In the cases 0 selects the slow commands and 2 the fast ones. Any other value counts as
    // medium, so 7 ends in the same 64 for a held Right as 1 does.
    int speed = 1;  // m_PTZSpeed
    // A code for Orientation::fromCode, not an angle: the cases at 270 degrees use 2, and with 3
    // an arrow key sends no motion, only the stop on its release.
    int rotation = 0;
    int tiltReverse = 0;
    int panReverse = 0;
    int lockZoom = 0;
    int reviewing = 0;
};

// Splits at any run of blanks and yields no empty words. That is why "- ^- " gives two keys, and
// why the blank after a comma in a mouse sequence does no harm.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

class PtzTest : public InputFixture {
  protected:
    // Runs before the first event of a case. It writes into the records the fixture already owns,
    // so a test that skips it runs with the fixture's own values and not with the defaults of Rig.
    void apply(const Rig& s) {
        state.m_CameraType = s.type;
        settings.m_PTZSpeed = s.speed;
        settings.m_RotationAngle = settings::Orientation::fromCode(s.rotation);
        settings.m_TiltReverse = s.tiltReverse;
        settings.m_PanReverse = s.panReverse;
        settings.m_LockZoom = s.lockZoom;
        state.m_Reviewing = s.reviewing;
    }

    // One key event written as [S][C]:KEY for a key-down with Shift and/or Ctrl held, ^KEY for
    // a key-up, and a leading * for the platform's auto-repeat. KEY is Up, Down, Left, Right,
    // Shift, Ctrl, + or - (the keypad's). Returns 'c' when consumed, 'p' when passed on.
    char key(std::string text) {
        // The prefixes come off in a fixed order: first *, then ^, then the modifiers. "*^Right"
        // is therefore a key-up marked as a repeat, and "*S:Up" a repeat with Shift held. Written
        // as "^*Right" the star would stay in the name and match no key.
        KeyEvent e;
        if (text.front() == '*') {
            e.autoRepeat = true;
            text.erase(0, 1);
        }
        if (text.front() == '^') {
            e.kind = KeyEvent::Kind::Up;
            text.erase(0, 1);
        }
        // "SC:Down" sets both flags and leaves "Down". These flags only say that a modifier is
        // held during another key's event; the words Shift and Ctrl on their own are key events
        // with both flags false.
        if (const auto colon = text.find(':'); colon != std::string::npos) {
            const std::string mods = text.substr(0, colon);
            e.shift = mods.find('S') != std::string::npos;
            e.ctrl = mods.find('C') != std::string::npos;
            text.erase(0, colon + 1);
        }
        // Whatever matches no name ends as KeypadMinus, so "-" needs no test of its own. A new key
        // needs its own line above the last one.
        e.key = text == "Up"      ? PtzKey::Up
                : text == "Down"  ? PtzKey::Down
                : text == "Left"  ? PtzKey::Left
                : text == "Right" ? PtzKey::Right
                : text == "Shift" ? PtzKey::Shift
                : text == "Ctrl"  ? PtzKey::Ctrl
                : text == "+"     ? PtzKey::KeypadPlus
                                  : PtzKey::KeypadMinus;
        return ptz.PreTranslateMessage(e) ? 'c' : 'p';
    }

    // Gives one letter per event, in order: "Up ^Up" returns "pc". Nothing here advances the
    // clock, so a time such as 65@85 comes from a wait made while the key was handled.
    std::string keys(const std::string& sequence) {
        std::string result;
        for (const auto& k : words(sequence)) {
            result += key(k);
        }
        return result;
    }

    // One cursor message written as [S][C] WINDOW MESSAGE, WINDOW being ZoomIn, ZoomOut, TiltUp,
    // TiltDown, PanLeft, PanRight, Home or Other and MESSAGE Left, Right, Move or Other. Returns
    // 'h' when handled, 'd' for default processing.
    std::string mouse(const std::string& events) {
        std::string result;
        std::istringstream lines(events);
        for (std::string line; std::getline(lines, line, ',');) {
            // A piece is two words, or three when modifiers lead: "SC ZoomIn Left" sets both flags
            // and drops its first word. Window and message are then at 0 and 1 in either form, so
            // each piece needs at least these two.
            auto w = words(line);
            bool shift = false, ctrl = false;
            if (w.size() == 3) {
                shift = w[0].find('S') != std::string::npos;
                ctrl = w[0].find('C') != std::string::npos;
                w.erase(w.begin());
            }
            // Bound only after the erase, because the reference points into w and the window has
            // to be at the front by then.
            const std::string& win = w[0];
            const CursorWindow window = win == "ZoomIn"     ? CursorWindow::ZoomIn
                                        : win == "ZoomOut"  ? CursorWindow::ZoomOut
                                        : win == "TiltUp"   ? CursorWindow::TiltUp
                                        : win == "TiltDown" ? CursorWindow::TiltDown
                                        : win == "PanLeft"  ? CursorWindow::PanLeft
                                        : win == "PanRight" ? CursorWindow::PanRight
                                        : win == "Home"     ? CursorWindow::Home
                                                            : CursorWindow::Other;
            // The word Other has no test of its own; it gets its value by matching none of the
            // three names before it.
            const MouseMessage message = w[1] == "Left"    ? MouseMessage::LeftPress
                                         : w[1] == "Right" ? MouseMessage::RightPress
                                         : w[1] == "Move"  ? MouseMessage::Move
                                                           : MouseMessage::Other;
            result += ptz.OnSetCursor(window, message, shift, ctrl) ? 'h' : 'd';
        }
        return result;
    }

    // Joins the text and caption of each notice, in the order shown, so that a case can list its
    // boxes as plain strings.
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& n : notices()) {
            out.push_back(n.text + "|" + n.caption);
        }
        return out;
    }
};

// --- Keys ------------------------------------------------------------------------------------

struct KeyCase {
    // Also becomes the test's name in gtest, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    Rig setup;
    const char* keys;
    // Compared as a whole list, so an extra command fails a case just like a missing one. Medium
    // motions are 61 to 64 for up, down, left and right; 69, 70, 73 and 74 are their slow forms;
    // 65 stops pan and tilt, and 3 stops the zoom.
    std::vector<std::string> commands;  // code@ms
    // Needs exactly one letter for each word in keys, since the two strings are compared whole.
    const char* consumed;               // per key event
    // Empty by default, which is a check too: a case that lists no box fails if one appears.
    std::vector<std::string> boxes = {};
};

// gtest finds this by argument lookup and prints the name on a failure instead of the bytes of the
// struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter comes in through WithParamInterface because PtzTest already brings gtest's Test
// base; TestWithParam would add a second one.
class PtzKeys : public PtzTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PtzKeys, SendTheCommandsAndWaits) {
    const KeyCase& c = GetParam();
    apply(c.setup);
    // This call plays the sequence, so it has to come before sent() and boxes() are read. None of
    // the three checks ends the test, so a failing case shows all its differences at once.
    EXPECT_EQ(keys(c.keys), c.consumed);
    EXPECT_EQ(sent(), c.commands);
    EXPECT_EQ(boxes(), c.boxes);
}

const Rig kType4Med{};
// On type 1 the speeds shift down: at medium it sends the slow motions (73 for Left) and at fast
// the medium ones (62 for Down). Releasing Shift or Ctrl still resends the plain medium command,
// 63 or 64.
const Rig kType1Med{.type = 1};

// On types 3, 4 and 5 at medium or fast, the first four arrow key-downs each send a single step
// (161 to 164) and the fifth starts the motion; type 1 starts it at once. For a held Right that
// means 163 four times, then 64, then nothing for the sixth key-down because the motion already
// runs. A release waits 85 ms before its stop, so two releases in a row stop at 85 and 170. Steps
// are passed on, and so are Up key-downs and keys with a modifier held, even when they start a
// motion.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PtzKeys,
    ::testing::Values(
        KeyCase{"ShortUpPressStepsThenStops", kType4Med, "Up ^Up", {"161@0", "65@85"}, "pc"},
        KeyCase{"HeldRightStepsFourTimesThenPans",
                kType4Med,
                "Right *Right *Right *Right *Right *Right ^Right",
                {"163@0", "163@0", "163@0", "163@0", "64@0", "65@85"},
                "ppppccc"},
        KeyCase{"HeldRightOnPtzRev1AtSlowPansAtOnce",
                {.type = 1, .speed = 0},
                "Right *Right ^Right",
                {"74@0", "65@85"},
                "ccc"},
        KeyCase{"UpOnATurnedPicturePansLeft", {.type = 1, .rotation = 1}, "Up", {"73@0"}, "p"},
        KeyCase{"UpOnATurnedPictureWithTiltReversePansRight",
                {.type = 1, .rotation = 1, .tiltReverse = 1},
                "Up",
                {"74@0"},
                "p"},
        KeyCase{"KeysAt270Degrees",
                {.type = 1, .rotation = 2},
                "Down ^Down Left ^Left Right",
                {"73@0", "65@85", "69@85", "65@170", "70@170"},
                "ccccc"},
        KeyCase{"LeftAt270DegreesWithPanReverseTiltsDown",
                {.type = 1, .rotation = 2, .panReverse = 1},
                "Left",
                {"70@0"},
                "c"},
        KeyCase{"UnknownRotationSendsOnlyTheStop",
                {.type = 1, .rotation = 3},
                "Right *Right ^Right",
                {"65@85"},
                "ccc"},
        KeyCase{"ShiftWhileLeftRunsWithPanReverse",
                {.type = 1, .panReverse = 1},
                "Left Shift ^Shift ^Left",
                {"74@0", "74@0", "63@0", "65@85"},
                "cppc"},
        KeyCase{"ModifierHeldWhenTheMotionStartsPassesTheKeyOn",
                {.type = 1},
                "S:Left C:Right",
                {"73@0", "76@0"},
                "pp"},
        KeyCase{"ShiftIsTestedBeforeCtrlForKeys",
                kType4Med,
                "Up Up Up Up SC:Down",
                {"161@0", "161@0", "161@0", "161@0", "70@0"},
                "ppppp"},
        KeyCase{"UpAtMedOnPtzRev2WaitsBeforeItsMotion",
                kType4Med,
                "Up *Up *Up *Up *Up *Up ^Up",
                {"161@0", "161@0", "161@0", "161@0", "61@250", "65@335"},
                "ppppppc"},
        KeyCase{"UpAtMedOnPtzRev3WaitsToo",
                {.type = 5},
                "Up *Up *Up *Up *Up",
                {"161@0", "161@0", "161@0", "161@0", "61@250"},
                "ppppp"},
        KeyCase{"UpWithShiftDoesNotWait",
                kType4Med,
                "Up *Up *Up *Up *S:Up",
                {"161@0", "161@0", "161@0", "161@0", "69@0"},
                "ppppp"},
        KeyCase{"UpAtFastDoesNotWait",
                {.type = 4, .speed = 2},
                "Up *Up *Up *Up *Up",
                {"161@0", "161@0", "161@0", "161@0", "71@0"},
                "ppppp"},
        KeyCase{"DownAtMedDoesNotWait",
                kType4Med,
                "Down *Down *Down *Down *Down",
                {"162@0", "162@0", "162@0", "162@0", "62@0"},
                "ppppc"},
        KeyCase{"ZoomRev2AtMedStepsButHasNoMotion",
                {.type = 3},
                "Right *Right *Right *Right *Right ^Right",
                {"163@0", "163@0", "163@0", "163@0", "65@85"},
                "ppppcc"},
        KeyCase{"ZoomRev2WithShiftPansSlowly",
                {.type = 3, .speed = 2},
                "Left *Left *Left *Left *S:Left",
                {"164@0", "164@0", "164@0", "164@0", "73@0"},
                "ppppp"},
        KeyCase{"PtzRev1AtFastPansAtMedium", {.type = 1, .speed = 2}, "Down", {"62@0"}, "c"},
        KeyCase{"AnySpeedButSlowAndFastIsMed",
                {.type = 4, .speed = 7},
                "Right Right Right Right Right",
                {"163@0", "163@0", "163@0", "163@0", "64@0"},
                "ppppc"},
        KeyCase{"StepsCountForWhicheverArrowIsDown",
                kType4Med,
                "Right *Right Left *Left *Left",
                {"163@0", "163@0", "164@0", "164@0", "63@0"},
                "ppppc"},
        KeyCase{"RepeatHalvesThatAreKeyUpsAreNoRelease",
                kType4Med,
                "Right *^Right *Right *^Right *Right ^Right",
                {"163@0", "163@0", "163@0", "65@85"},
                "ppppp"
                "c"},
        KeyCase{"EveryArrowReleaseStopsEvenWithoutMotion",
                kType4Med,
                "^Down ^Left",
                {"65@85", "65@170"},
                "cc"},
        KeyCase{"ShiftRepeatSendsNothing",
                kType1Med,
                "Left Shift *Shift ^Shift",
                {"73@0", "73@0", "63@0"},
                "cppp"},
        KeyCase{"CtrlLooksAtRightBeforeLeftOnItsRelease",
                kType1Med,
                "Left Right Ctrl ^Ctrl Shift ^Shift",
                {"73@0", "74@0", "75@0", "64@0", "73@0", "63@0"},
                "ccpppp"},
        KeyCase{
            "ModifiersWithoutMotionSendNothing", kType4Med, "Shift Ctrl ^Ctrl ^Shift", {}, "pppp"},
        KeyCase{"ReleasingShiftRunsUprightAndUnreversed",
                {.type = 1, .rotation = 1, .tiltReverse = 1},
                "Down Shift ^Shift",
                {"73@0", "69@0", "62@0"},
                "cpp"},
        KeyCase{"KeypadPlusAtFast", {.type = 4, .speed = 2}, "+ *+ ^+", {"23@0", "3@85"}, "ccc"},
        KeyCase{"KeypadPlusWithCtrl", kType4Med, "C:+ ^+", {"23@0", "3@85"}, "pc"},
        KeyCase{"KeypadPlusWithShiftAtFast", {.type = 4, .speed = 2}, "S:+", {"21@0"}, "p"},
        KeyCase{"KeypadMinusAtSlow", {.type = 4, .speed = 0}, "- ^- ", {"22@0", "3@85"}, "cc"},
        KeyCase{"ShiftAndCtrlResendAZoom",
                kType4Med,
                "- Shift ^Shift Ctrl ^Ctrl ^-",
                {"2@0", "22@0", "2@0", "24@0", "2@0", "3@85"},
                "cppppc"},
        KeyCase{"ZoomLockShowsItsBoxAndStillStops",
                {.type = 4, .lockZoom = 1},
                "+ ^+ -",
                {"3@85"},
                "pcp",
                {"Zoom is locked, See administrator|Zoom Locked",
                 "Zoom is locked, See administrator|Zoom Locked"}},
        KeyCase{"NothingWhileReviewing",
                {.type = 4, .reviewing = 1},
                "Right ^Right + ^+ Shift",
                {},
                "ppppp"},
        // A stop ends every pan and tilt motion, also the one a held Left key started; the Right
        // key's release clears that key's flag with it, so Left's next repeat pans again.
        KeyCase{"RightReleaseLetsAHeldLeftPanAgain",
                kType1Med,
                "Left Right ^Right *Left *Left",
                {"73@0", "74@0", "65@85", "73@85"},
                "ccccc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtzTest, FlagsFollowTheKeys) {
    // Type 1 sends no single steps, so one press of each key already starts its motion and the
    // flags can be checked straight away.
    apply(kType1Med);
    key("Left");
    key("Down");
    EXPECT_EQ(ptz.m_PanLeftHeld, 1);
    EXPECT_EQ(ptz.m_TiltDownHeld, 1);
    key("^Down");
    // Only the Right key's release takes the Left key's flag with it.
    EXPECT_EQ(ptz.m_TiltDownHeld, 0);
    EXPECT_EQ(ptz.m_PanLeftHeld, 1);
    // Pressed while the Left flag is still 1. The cases above show what follows from the shared
    // release: a held Left pans again on its next repeat.
    key("Right");
    key("^Right");
    EXPECT_EQ(ptz.m_PanRightHeld, 0);
    EXPECT_EQ(ptz.m_PanLeftHeld, 0);
    // No motion flag is set any more at this point, so this shows that m_ShiftDown follows the key
    // even when there is nothing to resend.
    key("Shift");
    EXPECT_EQ(ptz.m_ShiftDown, 1);
    key("^Shift");
    EXPECT_EQ(ptz.m_ShiftDown, 0);
}

TEST_F(PtzTest, StepCountStartsAgainAfterEachRelease) {
    apply(kType4Med);
    // Three steps, a release, then five more key-downs. If the release kept the count, only one
    // more step would fit before the motion; with the count back at 0 there are four, and 64 comes
    // on the fifth. The later commands all stand at 85 because the release waited that long.
    keys("Right *Right *Right ^Right Right *Right *Right *Right *Right");
    EXPECT_EQ(sent(), (std::vector<std::string>{"163@0", "163@0", "163@0", "65@85", "163@85",
                                                "163@85", "163@85", "163@85", "64@85"}));
    // The key-down that starts the motion is not counted, so the count rests at 4 while the motion
    // runs.
    EXPECT_EQ(ptz.m_KeyStepCount, 4);
    // A zoom key's release clears the arrows' count as well, even though no zoom key was down
    // before it.
    keys("^+");
    EXPECT_EQ(ptz.m_KeyStepCount, 0);
}

TEST_F(PtzTest, UpReleaseGivesTheFocusToTheUpButtonFirst) {
    keys("Up");
    // Drops what the press left behind, so that the first entry is the first thing the release
    // does.
    trace.clear();
    key("^Up");
    // An assertion that ends the test, because front() and back() must not be called on an empty
    // list.
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "focus 1037");
    // The stop command 65 comes last, so the focus has already moved when it is sent.
    EXPECT_EQ(trace.back(), "set 11 65");
}

TEST_F(PtzTest, KeyDownOnTheWindowItselfShowsItsBox) {
    // Takes no key at all: the box is the only effect, and no request may go to the module.
    ptz.OnKeyDown();
    EXPECT_EQ(boxes(), std::vector<std::string>{"Key Down|Korvane"});
    EXPECT_TRUE(sent().empty());
}

// --- Mouse -----------------------------------------------------------------------------------

struct MouseCase {
    const char* name;
    Rig setup;
    const char* events;  // comma-separated
    std::vector<std::string> commands;
    // One letter per comma-separated message. A press that starts nothing, because of the zoom
    // lock or a running motion, still counts as handled.
    const char* handled;
    // The value of m_MouseMotionActive after the last message. Cases that end on a press which
    // started a motion give 1; a press refused by the zoom lock leaves it at 0.
    int activeAfter = 0;
    std::vector<std::string> boxes = {};
};

void PrintTo(const MouseCase& c, std::ostream* os) {
    *os << c.name;
}

class PtzMouse : public PtzTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(PtzMouse, SendTheCommandsAndWaits) {
    const MouseCase& c = GetParam();
    apply(c.setup);
    EXPECT_EQ(mouse(c.events), c.handled);
    EXPECT_EQ(sent(), c.commands);
    EXPECT_EQ(ptz.m_MouseMotionActive, c.activeAfter);
    EXPECT_EQ(boxes(), c.boxes);
}

// A press starts the motion at once, without the single steps of the arrow keys, and a move over
// the button ends it after a 75 ms wait. Moving to another window, or a right press over the
// button, sends 3 immediately and 65 after 100 ms, whichever motion was running, and leaves the
// message to default processing. With both modifiers held Ctrl wins here (23, 76), whereas for
// keys Shift wins (SC:Down sends 70). Tilt buttons ignore the rotation but follow the reversal:
// TiltUp with tiltReverse sends 62.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PtzMouse,
    ::testing::Values(
        MouseCase{"ZoomInPressThenMoveStops",
                  kType4Med,
                  "ZoomIn Left, ZoomIn Move",
                  {"1@0", "3@75"},
                  "hh"},
        MouseCase{"PressWithoutMoveKeepsZooming", kType4Med, "ZoomOut Left", {"2@0"}, "h", 1},
        MouseCase{"MovesWithoutMotionDoNothing",
                  kType4Med,
                  "ZoomIn Move, PanLeft Move, Other Move, Home Move",
                  {},
                  "hhdd"},
        MouseCase{"ZoomOutAtFast",
                  {.type = 4, .speed = 2},
                  "ZoomOut Left, ZoomOut Move",
                  {"24@0", "3@75"},
                  "hh"},
        MouseCase{"CtrlIsTestedBeforeShiftForButtons",
                  kType4Med,
                  "SC ZoomIn Left, ZoomIn Move, SC PanRight Left, PanRight Move",
                  {"23@0", "3@75", "76@75", "65@150"},
                  "hhhh"},
        MouseCase{"ShiftZoomsSlowly", kType4Med, "S ZoomOut Left", {"22@0"}, "h", 1},
        MouseCase{"PanButtonPressThenMoveStops",
                  kType4Med,
                  "PanLeft Left, PanLeft Move",
                  {"63@0", "65@75"},
                  "hh"},
        MouseCase{"TiltButtonsIgnoreRotationButNotReversal",
                  {.type = 4, .rotation = 1, .tiltReverse = 1},
                  "TiltUp Left, TiltUp Move",
                  {"62@0", "65@75"},
                  "hh"},
        MouseCase{
            "PanButtonsReverse", {.type = 4, .panReverse = 1}, "PanRight Left", {"63@0"}, "h", 1},
        MouseCase{"PtzRev1AtFastPansAtMedium",
                  {.type = 1, .speed = 2},
                  "TiltDown Left",
                  {"62@0"},
                  "h",
                  1},
        MouseCase{"ZoomRev2AtMedHasNoMotionButStops",
                  {.type = 3},
                  "TiltDown Left, TiltDown Move",
                  {"65@75"},
                  "hh"},
        MouseCase{"LeavingStopsZoomAndPanTilt",
                  kType4Med,
                  "PanLeft Left, Other Move",
                  {"63@0", "3@0", "65@100"},
                  "hd"},
        MouseCase{"AnotherMessageOverTheButtonStopsToo",
                  kType4Med,
                  "ZoomIn Left, ZoomIn Right",
                  {"1@0", "3@0", "65@100"},
                  "hd"},
        MouseCase{"PressesWhileAMotionRunsStartNothing",
                  kType4Med,
                  "ZoomIn Left, ZoomIn Left, ZoomOut Left, PanLeft Left, ZoomIn Move",
                  {"1@0", "3@75"},
                  "hhhhh"},
        MouseCase{"ZoomLockBoxesDifferByButton",
                  {.type = 4, .lockZoom = 1},
                  "ZoomIn Left, ZoomOut Left, ZoomIn Move",
                  {},
                  "hhh",
                  0,
                  {"Zoom is locked, See administrator|Zoom Locked",
                   "Zoom is locked. See administrator.|Zoom Locked"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtzTest, PanButtonFlagRunsWithTheMotion) {
    mouse("TiltDown Left");
    // The buttons set the same flags as the arrow keys, which is how Shift and Ctrl can change the
    // speed of a motion the mouse started.
    EXPECT_EQ(ptz.m_TiltDownHeld, 1);
    mouse("TiltDown Move");
    EXPECT_EQ(ptz.m_TiltDownHeld, 0);
}

// Leaving a pan/tilt button stops its motion; the button's flag must go with it, or a later
// Shift would start the stopped motion again with no key or button held.
TEST_F(PtzTest, LeavingAPanButtonLeavesNoMotionForShiftToRestart) {
    mouse("PanLeft Left, Other Move");
    EXPECT_EQ(ptz.m_PanLeftHeld, 0);
    EXPECT_EQ(ptz.m_KeyStepCount, 0);
    // The mouse messages have sent requests of their own. Starting the records afresh makes the
    // empty list below speak for the modifier keys alone.
    restart();
    keys("Shift ^Shift Ctrl ^Ctrl");
    EXPECT_TRUE(sent().empty());
}

TEST_F(PtzTest, LeavingResetsTheStepCount) {
    // No key-up follows, so a key's release cannot be what brings the count back to 0.
    keys("Right *Right");
    mouse("ZoomIn Left, Other Move");
    EXPECT_EQ(ptz.m_KeyStepCount, 0);
}

// --- Home ------------------------------------------------------------------------------------

TEST_F(PtzTest, HomeClickDrivesToTheStoredPosition) {
    settings.m_PanSetting = -536;
    settings.m_TiltSetting = 250;
    settings.m_ZoomSetting = 4200;
    settings.m_LockZoom = 1;  // Home does not look at the zoom lock
    restart();
    // Built after restart() and before the call, so that the expected times count from the moment
    // the drive begins.
    Script s(nowMs());
    // The module's registers keep 16 bits: -536 arrives as 65000.
    s.writeA(65000).writeB(250).cmd(160).wait(200).writeA(4200).cmd(157);
    ptz.Go_Home();
    expectRequests(s);
}

TEST_F(PtzTest, RightPressOnHomeSavesThePositionAfterItsBox) {
    AnsweringModule module;
    // Both answers lie above 20000 and so come out below zero: 65000 - 65536 = -536 and 30000 -
    // 65536 = -35536.
    module.panAnswers = {65000};
    module.tiltAnswers = {30000};
    module.zoomAnswers = {4200};
    // The device holds a pointer to a local object, so the last line of the test has to take it
    // off again before the module goes out of scope.
    device->setControlModule(&module);
    // Differs from the answer 4200, so the check below can only pass if saving really overwrites
    // the zoom.
    settings.m_ZoomSetting = 7;
    restart();
    Script s(nowMs());
    // Command 156 is followed by reads of pan from A and tilt from B, and 155 by a read of the
    // zoom from A. Each read waits 250 ms after its command.
    s.cmd(156).wait(250).readA(65000).readB(30000).cmd(155).wait(250).readA(4200);

    EXPECT_EQ(mouse("Home Right"), "h");

    expectRequests(s);
    ASSERT_EQ(notice.recorded.entries.size(), 1u);
    EXPECT_EQ(notice.recorded.entries[0],
              StampedNotice::box("Save PTZ Position", "Save PTZ Position"));
    EXPECT_EQ(notice.at[0], 0u) << "the box comes before the position is read";
    EXPECT_EQ(settings.m_PanSetting, -536);
    EXPECT_EQ(settings.m_TiltSetting, -35536);
    EXPECT_EQ(settings.m_ZoomSetting, 4200);
    device->setControlModule(nullptr);
}

TEST_F(PtzTest, HomeLeftPressAndOtherWindowsSaveNothing) {
    // Each message misses one condition: the wrong button over Home, the right button over another
    // window, and a message over Home that is no press.
    EXPECT_EQ(mouse("Home Left, Other Right, Home Other"), "ddd");
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(notices().empty());
}

TEST(HomePosition, KeepsSixteenBitsAndMapsTheHighOnesBelowZero) {
    // The low 16 bits are kept first, then values above 20000 drop by 65536. So 131071 becomes
    // 65535 and then -1, 0x12345 keeps 0x2345 because that is below the limit, and -536 passes
    // through 65000 back to itself. 20000 and 20001 sit on either side of the limit.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases{
        {0, 0},      {20000, 20000}, {20001, -45535}, {65000, -536},
        {65535, -1}, {131071, -1},   {-536, -536},    {0x12345, 0x2345},
    };
    for (const auto& [answer, stored] : cases) {
        EXPECT_EQ(homePosition(answer), stored) << answer;
    }
}

// --- On the simulated head ---------------------------------------------------------------------

class PtzOnTheHead : public PtzTest {
  protected:
    void SetUp() override {
        // The base goes first, because the head is built from the fixture's clock and device.
        PtzTest::SetUp();
        head_ = std::make_unique<sim::CameraHead>(clock, device->config(), device->faults());
        device->setControlModule(head_.get());
    }
    void TearDown() override {
        // The device must let go of the head before the fixture is torn down and before head_ is
        // destroyed.
        device->setControlModule(nullptr);
        PtzTest::TearDown();
    }
    sim::CameraHead::State head() { return head_->state(); }

    // Holds `k` for `ms` with the keyboard's repeats every 33 ms, then lets it go.
    void hold(const std::string& k, int ms) {
        key(k);
        // The last repeat falls on the last multiple of 33 below ms, and the release follows
        // without a further advance: 1000 gives 30 repeats and a release at 990 ms, plus any wait
        // the handlers make themselves.
        for (int t = 33; t < ms; t += 33) {
            clock.advance(std::chrono::milliseconds(33));
            key("*" + k);
        }
        key("^" + k);
    }

  private:
    std::unique_ptr<sim::CameraHead> head_;
};

TEST_F(PtzOnTheHead, AHeldArrowPansTheHeadUntilReleased) {
    const double before = head().pan;
    hold("Right", 1000);
    const double afterRelease = head().pan;
    EXPECT_FALSE(head().panMoving);
    // Four single steps and about 0.85 s at the medium speed.
    EXPECT_GT(afterRelease - before, 4 * sim::head::kSingleStep + 200);
    // Another second without a change shows that the head really stands still, so the two
    // positions may be compared exactly.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(head().pan, afterRelease);
}

TEST_F(PtzOnTheHead, KeypadZoomRunsUntilReleasedAndHomeReturns) {
    // Home is set to where the head stands now, so that after the zoom and the tilt the way back
    // has a known end.
    settings.m_PanSetting = head().pan;
    settings.m_TiltSetting = head().tilt;
    settings.m_ZoomSetting = static_cast<int>(head().zoom);
    hold("+", 500);
    const double zoomed = head().zoom;
    EXPECT_GT(zoomed, 1000.0);
    EXPECT_FALSE(head().zoomMoving);
    hold("Up", 1000);
    EXPECT_GT(head().tilt, 100.0);
    ptz.Go_Home();
    // Go_Home only sends its commands and returns; the head needs virtual time to travel before
    // its position can be compared.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(head().tilt, settings.m_TiltSetting);
    EXPECT_EQ(head().zoom, settings.m_ZoomSetting);
}

TEST_F(PtzOnTheHead, SavedHomeIsWhereTheHeadStood) {
    mouse("PanLeft Left");
    // A mouse motion needs no repeats: it runs from the press until the next message, here for two
    // seconds.
    clock.advance(std::chrono::seconds(2));
    mouse("PanLeft Move");
    const double pan = head().pan;
    // Makes sure that the pan is well below zero, so that saving has to map a high 16-bit answer
    // back to a negative position.
    ASSERT_LT(pan, -100.0);
    mouse("Home Right");
    // The head's pan is a double but is saved by way of a 16-bit register, so a difference of up
    // to one unit is allowed.
    EXPECT_NEAR(settings.m_PanSetting, pan, 1.0);
}

}  // namespace
}  // namespace korvane::control
