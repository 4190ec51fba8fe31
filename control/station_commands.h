// The main window's commands that no control carries (ids 1009 to 1054): short camera-module
// sequences and the flash iris level's steps, as a host reaches them by id.
#pragma once

#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/dialog_data.h"
#include "control/station_state.h"
#include "settings/settings_store.h"

namespace korvane::control {

// Each operation is one command id's whole effect; none looks at the link's result codes, and
// every wait is a blocking wait on the channel's clock.
class StationCommands {
  public:
    StationCommands(CommandChannel& channel, CameraModule& module,
                    settings::SettingsRecord& settings, StationState& state,
                    DialogData* dialog = nullptr)
        : channel_(channel), module_(module), s_(settings), state_(state), dialog_(dialog) {}

    // The window's control exchange (nullptr: none).
    void setDialogData(DialogData* dialog) { dialog_ = dialog; }

    // 1009: automatic white balance, 250 ms, hold it, 20 ms: the gains of this moment stay.
    void WhiteBalanceOnce();
    // 1010: command 8.
    void Command8();
    // 1012: reads parameter A (the answer is not used).
    void ReadParameterA();
    // 1013, 1014: autofocus on, off.
    void AutoFocusOn();
    void AutoFocusOff();
    // 1018, 1019: flash on, off.
    void FlashOn();
    void FlashOff();
    // 1022: the ready query.
    void ReadyQuery();
    // 1032: with the flash on, the flash iris level one higher (up to the highest level), its
    // number shown in the subject-distance box; with the flash off, the iris one step brighter.
    void FlashIrisUp();
    // 1034: with the flash on, the flash iris level one lower (not below 0) and the readout for
    // it; with the flash off, the iris one step darker.
    void FlashIrisDown();
    // 1041: sets the red gain from parameter A as it stands.
    void SetRedGain();
    // 1043: asks for the red gain and reads it (the answer is not used).
    void ReadRedGain();

  private:
    CommandChannel& channel_;
    CameraModule& module_;
    settings::SettingsRecord& s_;
    StationState& state_;
    DialogData* dialog_;
};

}  // namespace korvane::control
