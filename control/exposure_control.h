// Iris, flash and colour: IRIS and DARKER, the "Use Flash" radios, the flash colour program and
// the colour-gain reading.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/control_view.h"
#include "control/dialog_data.h"
#include "control/station_state.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

namespace korvane::control {

// The red and blue changes the flash colour program adds to the flash colour bases, for a
// camera type, a flash colour correction setting (0 Default, 1 Fluorescent) and a flash distance
// band. Nothing where there is no correction data: camera types 0 to 2, and a band outside 1 to
// 8 on a type and setting that has corrections.
struct ColorChange {
    int red = 0;
    int blue = 0;
    bool operator==(const ColorChange&) const = default;
};
std::optional<ColorChange> flashColorChange(int cameraType, int colorCorrection, int band);

// Iris, flash and colour: the IRIS and DARKER buttons (the camera's iris with the flash off, the
// flash iris level with it on), the "Use Flash" radios, the colour program of a flash capture,
// and the reading of the camera's colour gains. Every wait blocks on the channel's clock.
class ExposureControl {
  public:
    ExposureControl(CommandChannel& channel, platform::Notice& notice,
                    settings::SettingsRecord& settings, StationState& state, CameraModule& readout,
                    DialogData& dialog, ControlView& view)
        : channel_(channel),
          notice_(notice),
          s_(settings),
          state_(state),
          readout_(readout),
          dialog_(dialog),
          view_(view) {}

    // IRIS (one step brighter) and DARKER (one step darker), refused while the iris is locked.
    void OnIris();
    void OnDarker();

    // The same steps as a host's commands: without the lock; with the flash on, IRIS shows the
    // level's number in the Subject Distance box.
    void OnCommandIrisBrighter();
    void OnCommandIrisDarker();

    // The "Use Flash" radios: the brightness group's caption and the subject-distance box.
    void OnFlashOff();
    void OnFlashOn();

    // The iris mode command of camera types 0 and 1, sent before their first iris step (and again
    // after a flash capture, which clears the station's m_IrisManual).
    void Select_IrisMode();

    // The flash colour program a flash capture sends before the frame: white balance held, red
    // and blue gains for the camera type, correction setting and distance band, colour level.
    void Set_FlashColor();

    // Reads the camera's red and blue gains into the station's m_RedGain and m_BlueGain.
    void Read_ColorGains();

  private:
    bool flashOn() const { return s_.m_FlashCapture != 0; }
    bool irisLocked();
    void stepFlashLevel(int delta);

    CommandChannel& channel_;
    platform::Notice& notice_;
    settings::SettingsRecord& s_;
    StationState& state_;
    CameraModule& readout_;
    DialogData& dialog_;
    ControlView& view_;
};

}  // namespace korvane::control
