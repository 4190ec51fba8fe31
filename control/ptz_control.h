// Pan, tilt and zoom from the keyboard and from the zoom and pan/tilt buttons, and the Home
// position.
#pragma once

#include <cstdint>
#include <string>

#include "control/command_channel.h"
#include "control/control_view.h"
#include "control/station_state.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

namespace korvane::control {

// The keys the pan/tilt/zoom keyboard control handles.
enum class PtzKey { Shift, Ctrl, Up, Down, Left, Right, KeypadPlus, KeypadMinus };

// One key event as the platform delivers it. `shift` and `ctrl` say whether those keys were held
// when it happened. A held key repeats its key-downs (`autoRepeat`); some platforms also pair
// each repeat with a key-up marked as a repeat, which is not a release.
struct KeyEvent {
    enum class Kind { Down, Up } kind = Kind::Down;
    PtzKey key = PtzKey::Up;
    bool shift = false;
    bool ctrl = false;
    bool autoRepeat = false;
};

// The window under the mouse, for the cursor handler: one of the seven buttons, or any other
// window (the main window itself, another control, the preview).
enum class CursorWindow { ZoomIn, ZoomOut, TiltUp, TiltDown, PanLeft, PanRight, Home, Other };

// The mouse message that brought the cursor there. A push button holds the mouse while its
// left button is down, so no cursor message comes between a press and the release.
enum class MouseMessage { LeftPress, RightPress, Move, Other };

// Pan, tilt and zoom from the keyboard and from mouse presses on the zoom and pan/tilt buttons,
// and the Home position. Each motion runs in the camera module from its start command until a
// stop command; every wait blocks on the channel's clock, so key repeats that arrive meanwhile
// are handled afterwards, in order. The speed, reversal, rotation, zoom lock and home position
// are the settings' members; the camera type is the station's.
class PtzControl {
  public:
    // The keyboard control is off while the station reviews a still (m_Reviewing). `appTitle` is
    // the caption of the box a stray key-down shows.
    PtzControl(CommandChannel& channel, platform::Notice& notice,
               settings::SettingsRecord& settings, const StationState& state, ControlView& view,
               std::string appTitle);

    // The main window's key filter, given every key event of the window before it reaches a
    // control. Returns true when the event is consumed; false passes it on to the window's
    // normal key handling (focus moves between controls with the arrows, for instance).
    bool PreTranslateMessage(const KeyEvent& event);

    // The cursor handler: a mouse message over one of the window's controls. Returns whether it
    // was handled; the control still gets the mouse message either way.
    bool OnSetCursor(CursorWindow window, MouseMessage message, bool shift, bool ctrl);

    // A key-down that reached the main window itself (no control has the focus).
    void OnKeyDown();

    // Home clicked: pan, tilt and zoom back to the stored position.
    void Go_Home();
    // Right press on Home: stores the present pan, tilt and zoom as the home position.
    void Save_PTZPosition();

    // Clears every key-held and button-held flag (start-up).
    void clearHeld();

    // Stops whatever motion a held key or a held button runs, with that motion's stop command,
    // and forgets the held keys and buttons (their releases may never come: a capture's review
    // ignores them). Sends nothing when no motion runs.
    void StopMotion();

    // The state of the keyboard and mouse control (0 or 1 each, as the names say).
    int m_ShiftDown = 0;
    int m_CtrlDown = 0;
    int m_TiltUpHeld = 0;
    int m_TiltDownHeld = 0;
    int m_PanLeftHeld = 0;
    int m_PanRightHeld = 0;
    int m_ZoomInHeld = 0;
    int m_ZoomOutHeld = 0;
    int m_KeyStepCount = 0;  // single steps sent for the arrow key now held
    int m_MouseMotionActive = 0;

  private:
    enum class Speed { Slow, Medium, Fast, None };
    enum class Precedence { ShiftFirst, CtrlFirst };

    bool arrowDown(PtzKey key, bool shift, bool ctrl);
    bool arrowUp(PtzKey key);
    bool zoomDown(PtzKey key, bool shift, bool ctrl);
    bool zoomUp(PtzKey key);
    bool modifierDown(PtzKey key);
    bool modifierUp(PtzKey key);

    Speed panTiltSpeed(bool shift, bool ctrl, Precedence order) const;
    std::int32_t zoomCommand(bool in, bool shift, bool ctrl, Precedence order) const;
    int& heldFlag(PtzKey key);
    int* buttonFlag(CursorWindow window);
    std::int32_t resendCode(PtzKey running, Speed speed) const;

    CommandChannel& channel_;
    platform::Notice& notice_;
    settings::SettingsRecord& s_;
    const StationState& state_;
    ControlView& view_;
    std::string appTitle_;
    int* mouseFlag_ = nullptr;  // the flag the running mouse motion set, if any
};

// The pan and tilt positions as the module reports them, kept to their low 16 bits; a value
// above 20000 stands for a negative position (65000 is -536).
std::int32_t homePosition(std::int32_t answer);

}  // namespace korvane::control
