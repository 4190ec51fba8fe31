// The main window's commands that no control carries (ids 1009 to 1054): short camera-module
// sequences, as a host reaches them by id (the iris steps 1032 and 1034 are the exposure
// control's).
#pragma once

#include "control/command_channel.h"

namespace korvane::control {

// Each operation is one command id's whole effect; none looks at the link's result codes, and
// every wait is a blocking wait on the channel's clock.
class StationCommands {
  public:
    explicit StationCommands(CommandChannel& channel) : channel_(channel) {}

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
    // 1041: sets the red gain from parameter A as it stands.
    void SetRedGain();
    // 1043: asks for the red gain and reads it (the answer is not used).
    void ReadRedGain();

  private:
    CommandChannel& channel_;
};

}  // namespace korvane::control
