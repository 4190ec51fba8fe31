// Pan, tilt and zoom from keys and buttons: speeds, directions, single steps, stops, Home.
#include "control/ptz_control.h"

#include <array>

#include "control/camera_type.h"
#include "control/command_codes.h"
#include "control/control_ids.h"

namespace korvane::control {
namespace {

// Single steps sent for a held arrow key before its continuous motion (camera types 2 and up).
constexpr int kSingleSteps = 4;

// Waits.
constexpr std::uint32_t kKeyStopWaitMs = 85;
// Spent before the stop when the pointer moves over a button whose motion is running.
constexpr std::uint32_t kMouseStopWaitMs = 75;
// Separates the zoom stop from the pan/tilt stop when the pointer leaves the buttons.
constexpr std::uint32_t kLeaveStopWaitMs = 100;
constexpr std::uint32_t kUpKeyWaitMs = 250;
// Lies between the pan/tilt command and the zoom command of Go_Home, which both take their number
// from the channel's A value.
constexpr std::uint32_t kGoHomeWaitMs = 200;
// Time left for the camera's answer between a read command and the reading of A and B in
// Save_PTZPosition.
constexpr std::uint32_t kSavePositionWaitMs = 250;

// m_PTZSpeed.
constexpr std::int32_t kSpeedSlow = 0;
constexpr std::int32_t kSpeedMed = 1;
constexpr std::int32_t kSpeedFast = 2;

// Pan and tilt motion commands by direction (tilt up, tilt down, pan left, pan right) and speed
// (slow, medium, fast).
constexpr std::array<std::array<std::int32_t, 3>, 4> kMotion{{
    {cmd::kTiltUpSlow, cmd::kTiltUpMed, cmd::kTiltUpFast},
    {cmd::kTiltDownSlow, cmd::kTiltDownMed, cmd::kTiltDownFast},
    {cmd::kPanLeftSlow, cmd::kPanLeftMed, cmd::kPanLeftFast},
    {cmd::kPanRightSlow, cmd::kPanRightMed, cmd::kPanRightFast},
}};

// Position answers above this stand for negative positions.
constexpr std::int32_t kHighestPosition = 20000;

bool isArrow(PtzKey key) {
    return key == PtzKey::Up || key == PtzKey::Down || key == PtzKey::Left || key == PtzKey::Right;
}

bool isZoomButton(CursorWindow w) {
    return w == CursorWindow::ZoomIn || w == CursorWindow::ZoomOut;
}

bool isPanTiltButton(CursorWindow w) {
    return w == CursorWindow::TiltUp || w == CursorWindow::TiltDown || w == CursorWindow::PanLeft ||
           w == CursorWindow::PanRight;
}

}  // namespace

// Keeps the low 16 bits of an answer and folds the upper part of their range to negative numbers:
// 65436 is above 20000 and becomes 65436 - 65536 = -100, while 20000 stays as it is. Bits above
// the low 16 are dropped, so the result lies between -45535 and 20000.
std::int32_t homePosition(std::int32_t answer) {
    std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(answer) & 0xFFFFu);
    if (low > kHighestPosition) {
        low -= 0x10000;
    }
    return low;
}

PtzControl::PtzControl(CommandChannel& channel, platform::Notice& notice,
                       settings::SettingsRecord& settings, const StationState& state,
                       ControlView& view, std::string appTitle)
    : channel_(channel),
      notice_(notice),
      s_(settings),
      state_(state),
      view_(view),
      appTitle_(std::move(appTitle)) {}

// Forgets all keys, buttons and modifiers without sending anything; a motion that is still running
// needs StopMotion, which sends the stops.
void PtzControl::clearHeld() {
    m_ShiftDown = m_CtrlDown = 0;
    m_TiltUpHeld = m_TiltDownHeld = m_PanLeftHeld = m_PanRightHeld = 0;
    m_ZoomInHeld = m_ZoomOutHeld = 0;
    m_KeyStepCount = 0;
    m_MouseMotionActive = 0;
    mouseFlag_ = nullptr;
}

// Sends only the stops that the held flags and the mouse state call for, so nothing is sent or
// waited for when no motion is recorded. Both kinds are worked out before the flags are cleared at
// the end. m_ShiftDown and m_CtrlDown stay, since the modifier keys may still be down.
void PtzControl::StopMotion() {
    const bool mouseMotion = m_MouseMotionActive == 1;
    // A press on a zoom button sets no held flag. An active mouse motion with a null mouseFlag_ is
    // therefore a zoom, and one with a flag is a pan or tilt.
    const bool zoom =
        m_ZoomInHeld != 0 || m_ZoomOutHeld != 0 || (mouseMotion && mouseFlag_ == nullptr);
    const bool panTilt = m_TiltUpHeld != 0 || m_TiltDownHeld != 0 || m_PanLeftHeld != 0 ||
                         m_PanRightHeld != 0 || (mouseMotion && mouseFlag_ != nullptr);
    if (zoom) {
        channel_.wait(kKeyStopWaitMs);
        channel_.send(cmd::kZoomStop);
    }
    if (panTilt) {
        channel_.wait(kKeyStopWaitMs);
        channel_.send(cmd::kPanTiltStop);
    }
    m_TiltUpHeld = m_TiltDownHeld = m_PanLeftHeld = m_PanRightHeld = 0;
    m_ZoomInHeld = m_ZoomOutHeld = 0;
    m_KeyStepCount = 0;
    m_MouseMotionActive = 0;
    mouseFlag_ = nullptr;
}

// --- Speeds and directions -------------------------------------------------------------------

PtzControl::Speed PtzControl::panTiltSpeed(bool shift, bool ctrl, Precedence order) const {
    // The order matters only when both modifiers are down: ShiftFirst (the keyboard) then gives
    // slow, CtrlFirst (the mouse) gives fast. Either modifier overrides both the speed setting and
    // the camera type below.
    if (order == Precedence::ShiftFirst) {
        if (shift) {
            return Speed::Slow;
        }
        if (ctrl) {
            return Speed::Fast;
        }
    } else {
        if (ctrl) {
            return Speed::Fast;
        }
        if (shift) {
            return Speed::Slow;
        }
    }
    const int type = state_.m_CameraType;
    if (s_.m_PTZSpeed == kSpeedSlow) {
        return Speed::Slow;
    }
    if (type == kTypeZoomRev2) {
        return Speed::None;  // this head has no pan/tilt drive at the faster settings
    }
    // Types below kTypePtzRev2 run one speed lower than the setting: fast gives medium and medium
    // gives slow. A setting that is neither slow nor fast counts as medium.
    const bool fullDrive = type >= kTypePtzRev2;
    if (s_.m_PTZSpeed == kSpeedFast) {
        return fullDrive ? Speed::Fast : Speed::Medium;
    }
    return fullDrive ? Speed::Medium : Speed::Slow;
}

std::int32_t PtzControl::zoomCommand(bool in, bool shift, bool ctrl, Precedence order) const {
    Speed speed = Speed::Medium;
    // With both modifiers down exactly one of these is true: under ShiftFirst slowKey holds and
    // fastKey fails on !shift, under CtrlFirst it is the other way round. Unlike panTiltSpeed, the
    // camera type plays no part in zooming.
    const bool slowKey = order == Precedence::ShiftFirst ? shift : shift && !ctrl;
    const bool fastKey = order == Precedence::CtrlFirst ? ctrl : ctrl && !shift;
    if (slowKey) {
        speed = Speed::Slow;
    } else if (fastKey) {
        speed = Speed::Fast;
    } else if (s_.m_PTZSpeed == kSpeedSlow) {
        speed = Speed::Slow;
    } else if (s_.m_PTZSpeed == kSpeedFast) {
        speed = Speed::Fast;
    }
    switch (speed) {
        case Speed::Slow:
            return in ? cmd::kZoomInSlow : cmd::kZoomOutSlow;
        case Speed::Fast:
            return in ? cmd::kZoomInFast : cmd::kZoomOutFast;
        default:
            return in ? cmd::kZoomInMed : cmd::kZoomOutMed;
    }
}

namespace {

// A direction of the head, in the order of kMotion's rows.
using Dir = settings::HeadMove;

constexpr Dir kTiltUp = Dir::TiltUp;
constexpr Dir kTiltDown = Dir::TiltDown;
constexpr Dir kPanLeft = Dir::PanLeft;
constexpr Dir kPanRight = Dir::PanRight;

Dir opposite(Dir d) {
    switch (d) {
        case kTiltUp:
            return kTiltDown;
        case kTiltDown:
            return kTiltUp;
        case kPanLeft:
            return kPanRight;
        case kPanRight:
            break;
    }
    return kPanLeft;
}

// The direction's value is used directly as a row of kMotion, so the order of settings::HeadMove
// and that of the rows must change together. The speed must be a column from 0 to 2, which is why
// callers with a speed from panTiltSpeed test for Speed::None first.
std::int32_t motionCode(Dir d, int speedIndex) {
    return kMotion[static_cast<std::size_t>(d)][static_cast<std::size_t>(speedIndex)];
}

// The key's own direction, as if the picture were upright.
Dir naturalDirection(PtzKey key) {
    switch (key) {
        case PtzKey::Up:
            return kTiltUp;
        case PtzKey::Down:
            return kTiltDown;
        case PtzKey::Left:
            return kPanLeft;
        // Takes every key but Up, Down and Left, so callers must sort out the zoom keys
        // beforehand, as resendCode and modifierUp do.
        default:
            return kPanRight;
    }
}

}  // namespace

// Returns the flag itself, for reading and for setting. Every key without a case of its own lands
// on m_ZoomOutHeld, so Shift and Ctrl must be dealt with before this is called, as
// PreTranslateMessage does.
int& PtzControl::heldFlag(PtzKey key) {
    switch (key) {
        case PtzKey::Up:
            return m_TiltUpHeld;
        case PtzKey::Down:
            return m_TiltDownHeld;
        case PtzKey::Left:
            return m_PanLeftHeld;
        case PtzKey::Right:
            return m_PanRightHeld;
        case PtzKey::KeypadPlus:
            return m_ZoomInHeld;
        default:
            return m_ZoomOutHeld;
    }
}

// These are the same flags the arrow keys use, so a later Shift or Ctrl also changes the speed of
// a motion started with the mouse. Zoom buttons get nullptr; callers that dereference the result
// check isPanTiltButton first.
int* PtzControl::buttonFlag(CursorWindow window) {
    switch (window) {
        case CursorWindow::TiltUp:
            return &m_TiltUpHeld;
        case CursorWindow::TiltDown:
            return &m_TiltDownHeld;
        case CursorWindow::PanLeft:
            return &m_PanLeftHeld;
        case CursorWindow::PanRight:
            return &m_PanRightHeld;
        default:
            return nullptr;
    }
}

// --- Keyboard --------------------------------------------------------------------------------

bool PtzControl::PreTranslateMessage(const KeyEvent& e) {
    if (state_.m_Reviewing != 0) {
        return false;
    }
    // Without this test each repeat of a held arrow key would run arrowUp, which sends a stop and
    // resets m_KeyStepCount, and the key would never get past its single steps.
    if (e.kind == KeyEvent::Kind::Up && e.autoRepeat) {
        return false;  // the platform's half of a repeat, not a release
    }
    const bool down = e.kind == KeyEvent::Kind::Down;
    if (e.key == PtzKey::Shift || e.key == PtzKey::Ctrl) {
        return down ? modifierDown(e.key) : modifierUp(e.key);
    }
    if (isArrow(e.key)) {
        return down ? arrowDown(e.key, e.shift, e.ctrl) : arrowUp(e.key);
    }
    return down ? zoomDown(e.key, e.shift, e.ctrl) : zoomUp(e.key);
}

bool PtzControl::arrowDown(PtzKey key, bool shift, bool ctrl) {
    int& held = heldFlag(key);

    // The first four key-downs of a held key (the press and three repeats) are single steps.
    if (state_.m_CameraType >= 2 && m_KeyStepCount < kSingleSteps) {
        // The count goes from 0 to 4 over four key-downs, and the fifth falls through to the
        // continuous motion. All arrow keys share this one count; releasing any arrow or zoom key
        // sets it back to 0.
        ++m_KeyStepCount;
        switch (key) {
            case PtzKey::Up:
                channel_.send(cmd::kStepUp);
                break;
            case PtzKey::Down:
                channel_.send(cmd::kStepDown);
                break;
            case PtzKey::Right:
                channel_.send(cmd::kStepRight);
                break;
            default:
                channel_.send(cmd::kStepLeft);
                break;
        }
        // No continuous motion runs yet. A set flag would make the next key-down look like a
        // repeat of one, and would let Shift or Ctrl start one through modifierDown.
        held = 0;
        return false;
    }

    if (held != 0) {
        return key != PtzKey::Up;  // a repeat while the motion runs
    }

    const Speed speed = panTiltSpeed(shift, ctrl, Precedence::ShiftFirst);
    if (key == PtzKey::Up && !shift && !ctrl && s_.m_PTZSpeed == kSpeedMed &&
        (state_.m_CameraType == kTypePtzRev2 || state_.m_CameraType == kTypePtzRev3)) {
        channel_.wait(kUpKeyWaitMs);
    }

    // The key's direction on the turned picture.
    const Dir natural = naturalDirection(key);
    const bool tiltKey = key == PtzKey::Up || key == PtzKey::Down;
    // No value means that the orientation gives no direction for this key; nothing is sent then,
    // and the natural direction only keeps dir defined.
    const std::optional<settings::HeadMove> move = s_.m_RotationAngle.headMove(natural);
    const bool known = move.has_value();
    Dir dir = move.value_or(natural);
    // Reversal comes after the rotation but is chosen by the key, not by the resulting motion: if
    // headMove turns Up into a pan, m_TiltReverse still decides.
    if ((tiltKey ? s_.m_TiltReverse : s_.m_PanReverse) == 1) {
        dir = opposite(dir);
    }
    if (speed != Speed::None && known) {
        channel_.send(motionCode(dir, static_cast<int>(speed)));
    }
    // Set even when no command went out, so that repeats end at the check above instead of working
    // out the speed and direction again.
    held = 1;
    return key != PtzKey::Up && !shift && !ctrl;
}

bool PtzControl::arrowUp(PtzKey key) {
    switch (key) {
        case PtzKey::Up:
            view_.focusControl(ids::kTiltUp);  // the up button
            m_TiltUpHeld = 0;
            channel_.wait(kKeyStopWaitMs);
            channel_.send(cmd::kPanTiltStop);
            break;
        case PtzKey::Down:
            m_TiltDownHeld = 0;
            channel_.wait(kKeyStopWaitMs);
            channel_.send(cmd::kPanTiltStop);
            break;
        case PtzKey::Left:
            channel_.wait(kKeyStopWaitMs);
            channel_.send(cmd::kPanTiltStop);
            m_PanLeftHeld = 0;
            break;
        default:
            // The stop ends every pan and tilt motion, a held Left key's too: its flag goes with
            // it, so that the Left key's next repeat starts its motion again.
            m_PanLeftHeld = 0;
            channel_.wait(kKeyStopWaitMs);
            channel_.send(cmd::kPanTiltStop);
            m_PanRightHeld = 0;
            break;
    }
    // The next press of an arrow key starts with single steps again.
    m_KeyStepCount = 0;
    return true;
}

bool PtzControl::zoomDown(PtzKey key, bool shift, bool ctrl) {
    // Tested before the held flag, so a locked zoom shows the message on each key-down, repeats
    // included, and leaves the flag alone.
    if (s_.m_LockZoom == 1) {
        notice_.messageBox("Zoom is locked, See administrator", "Zoom Locked");
        return false;
    }
    int& held = heldFlag(key);
    if (held != 0) {
        return true;
    }
    channel_.send(zoomCommand(key == PtzKey::KeypadPlus, shift, ctrl, Precedence::ShiftFirst));
    held = 1;
    return !shift && !ctrl;
}

bool PtzControl::zoomUp(PtzKey key) {
    // The zoom lock is not looked at here: a zoom that began before the lock was set still gets
    // its stop.
    heldFlag(key) = 0;
    channel_.wait(kKeyStopWaitMs);
    channel_.send(cmd::kZoomStop);
    m_KeyStepCount = 0;
    return true;
}

// The command that runs the motion of `running` again at `speed`: the key's own direction and
// reversal, without the rotation.
std::int32_t PtzControl::resendCode(PtzKey running, Speed speed) const {
    if (running == PtzKey::KeypadPlus || running == PtzKey::KeypadMinus) {
        const bool in = running == PtzKey::KeypadPlus;
        // Any speed but slow gives the fast command, which suffices because modifierDown passes
        // only slow or fast.
        return speed == Speed::Slow ? (in ? cmd::kZoomInSlow : cmd::kZoomOutSlow)
                                    : (in ? cmd::kZoomInFast : cmd::kZoomOutFast);
    }
    Dir dir = naturalDirection(running);
    const bool tiltKey = running == PtzKey::Up || running == PtzKey::Down;
    if ((tiltKey ? s_.m_TiltReverse : s_.m_PanReverse) == 1) {
        dir = opposite(dir);
    }
    return motionCode(dir, static_cast<int>(speed));
}

bool PtzControl::modifierDown(PtzKey key) {
    int& down = key == PtzKey::Shift ? m_ShiftDown : m_CtrlDown;
    if (down == 1) {
        return false;  // a repeat
    }
    down = 1;
    const Speed speed = key == PtzKey::Shift ? Speed::Slow : Speed::Fast;
    // Only the first held direction in this order is sent again; with Up and Left both held, the
    // tilt changes speed and the pan does not. A zoom started with the mouse has no held flag and
    // keeps its speed.
    for (PtzKey running : {PtzKey::Up, PtzKey::Down, PtzKey::Left, PtzKey::Right,
                           PtzKey::KeypadPlus, PtzKey::KeypadMinus}) {
        if (heldFlag(running) != 0) {
            channel_.send(resendCode(running, speed));
            break;
        }
    }
    return false;
}

bool PtzControl::modifierUp(PtzKey key) {
    const bool shift = key == PtzKey::Shift;
    (shift ? m_ShiftDown : m_CtrlDown) = 0;
    // Back to medium speed, upright and unreversed. Shift and Ctrl look at Left and Right in
    // opposite orders.
    const std::array<PtzKey, 6> order =
        shift ? std::array<PtzKey, 6>{PtzKey::Up,    PtzKey::Down,       PtzKey::Left,
                                      PtzKey::Right, PtzKey::KeypadPlus, PtzKey::KeypadMinus}
              : std::array<PtzKey, 6>{PtzKey::Up,   PtzKey::Down,       PtzKey::Right,
                                      PtzKey::Left, PtzKey::KeypadPlus, PtzKey::KeypadMinus};
    // The first held key alone goes back to medium. With Left and Right both held, releasing Shift
    // picks Left and releasing Ctrl picks Right.
    for (PtzKey running : order) {
        if (heldFlag(running) == 0) {
            continue;
        }
        switch (running) {
            case PtzKey::KeypadPlus:
                channel_.send(cmd::kZoomInMed);
                break;
            case PtzKey::KeypadMinus:
                channel_.send(cmd::kZoomOutMed);
                break;
            default:
                channel_.send(motionCode(naturalDirection(running), 1));
                break;
        }
        break;
    }
    return false;
}

void PtzControl::OnKeyDown() {
    notice_.messageBox("Key Down", appTitle_);
}

// --- Mouse -----------------------------------------------------------------------------------

bool PtzControl::OnSetCursor(CursorWindow window, MouseMessage message, bool shift, bool ctrl) {
    if (isZoomButton(window) && message == MouseMessage::LeftPress) {
        const bool in = window == CursorWindow::ZoomIn;
        if (s_.m_LockZoom == 1) {
            notice_.messageBox(
                in ? "Zoom is locked, See administrator" : "Zoom is locked. See administrator.",
                "Zoom Locked");
        } else if (m_MouseMotionActive != 1) {
            // Reached only when no mouse motion is active, so a further press sends nothing. With
            // Shift and Ctrl both down the button zooms fast, where the keypad keys zoom slowly.
            channel_.send(zoomCommand(in, shift, ctrl, Precedence::CtrlFirst));
            m_MouseMotionActive = 1;
            // The null flag marks the running mouse motion as a zoom for StopMotion.
            mouseFlag_ = nullptr;
        }
        return true;
    }
    if (isZoomButton(window) && message == MouseMessage::Move) {
        // The first move after the press ends the zoom; later moves find the motion inactive and
        // send nothing.
        if (m_MouseMotionActive == 1) {
            channel_.wait(kMouseStopWaitMs);
            channel_.send(cmd::kZoomStop);
            m_MouseMotionActive = 0;
        }
        return true;
    }
    if (isPanTiltButton(window) && message == MouseMessage::LeftPress) {
        if (m_MouseMotionActive != 1) {
            int* flag = buttonFlag(window);
            *flag = 1;
            mouseFlag_ = flag;
            const Speed speed = panTiltSpeed(shift, ctrl, Precedence::CtrlFirst);
            Dir dir = kTiltUp;
            // The button's direction depends on the reverse settings alone, without
            // m_RotationAngle. resendCode follows the same rule, so a modifier pressed during the
            // motion changes its speed but not its direction.
            switch (window) {
                case CursorWindow::TiltUp:
                    dir = s_.m_TiltReverse == 1 ? kTiltDown : kTiltUp;
                    break;
                case CursorWindow::TiltDown:
                    dir = s_.m_TiltReverse == 1 ? kTiltUp : kTiltDown;
                    break;
                case CursorWindow::PanLeft:
                    dir = s_.m_PanReverse == 1 ? kPanRight : kPanLeft;
                    break;
                default:
                    dir = s_.m_PanReverse == 1 ? kPanLeft : kPanRight;
                    break;
            }
            if (speed != Speed::None) {
                channel_.send(motionCode(dir, static_cast<int>(speed)));
            }
            // Also set when the speed was Speed::None and nothing was sent; the next move then
            // sends a stop all the same.
            m_MouseMotionActive = 1;
        }
        return true;
    }
    if (isPanTiltButton(window) && message == MouseMessage::Move) {
        if (m_MouseMotionActive == 1) {
            channel_.wait(kMouseStopWaitMs);
            *buttonFlag(window) = 0;
            m_MouseMotionActive = 0;
            mouseFlag_ = nullptr;
            channel_.send(cmd::kPanTiltStop);
        }
        return true;
    }
    if (m_MouseMotionActive == 1) {
        // The mouse went elsewhere: whatever the press started stops. The flag the press set
        // goes too, or a later Shift or Ctrl would start that motion again by itself.
        channel_.send(cmd::kZoomStop);
        channel_.wait(kLeaveStopWaitMs);
        channel_.send(cmd::kPanTiltStop);
        m_MouseMotionActive = 0;
        m_KeyStepCount = 0;
        if (mouseFlag_ != nullptr) {
            *mouseFlag_ = 0;
            mouseFlag_ = nullptr;
        }
        // A right press on Home while a mouse motion runs ends here: it stops the motion and saves
        // no position.
        return false;
    }
    if (window == CursorWindow::Home && message == MouseMessage::RightPress) {
        Save_PTZPosition();
        return true;
    }
    return false;
}

// --- Home ------------------------------------------------------------------------------------

void PtzControl::Go_Home() {
    // Pan and tilt must be in A and B before the command that uses them is sent.
    channel_.writeA(s_.m_PanSetting);
    channel_.writeB(s_.m_TiltSetting);
    channel_.send(cmd::kGoToPanTilt);
    channel_.wait(kGoHomeWaitMs);
    // Overwrites the pan value in A, so it has to follow the pan/tilt command and its wait.
    channel_.writeA(s_.m_ZoomSetting);
    channel_.send(cmd::kGoToZoom);
}

void PtzControl::Save_PTZPosition() {
    notice_.messageBox("Save PTZ Position", "Save PTZ Position");
    channel_.send(cmd::kReadPanTilt);
    channel_.wait(kSavePositionWaitMs);
    // Both answers are taken before the zoom is asked for, because the zoom's answer is read from
    // A too.
    const std::int32_t pan = channel_.readA();
    const std::int32_t tilt = channel_.readB();
    s_.m_TiltSetting = homePosition(tilt);
    s_.m_PanSetting = homePosition(pan);
    channel_.send(cmd::kReadZoom);
    channel_.wait(kSavePositionWaitMs);
    // Stored as read, without the sign folding that homePosition applies to pan and tilt.
    s_.m_ZoomSetting = channel_.readA();
}

}  // namespace korvane::control
