// The Flesh Tones page without widgets: live and flash colour, white balance, speed.
#pragma once

#include <array>
#include <string>

#include "control/command_channel.h"
#include "control/station_state.h"
#include "settings/settings_store.h"
#include "sheet/color_gains.h"
#include "sheet/spin_control.h"

namespace korvane::sheet {

// The "Flesh Tones" page without its widgets (CPropAdjust): the page members, what its controls
// hold, and its handlers. Every handler acts at once on the main window's members and, for the
// live colour values, on the camera.
class FleshTonesPage {
  public:
    // The six edit + spin pairs, in the page's order.
    enum Spin : int { kLiveRed, kLiveBlue, kLiveColor, kFlashRed, kFlashBlue, kFlashColor };
    static constexpr int kSpinCount = 6;

    // What the controls hold: the edits' texts, the spins, and the checked button of each radio
    // group (-1 none).
    struct Controls {
        std::array<std::string, kSpinCount> edits;
        std::array<SpinControl, kSpinCount> spins;
        int speedChoice = -1;
        int whiteBalanceChoice = -1;
        int flashCorrectionChoice = -1;
    };

    FleshTonesPage(settings::SettingsRecord& record, const control::StationState& state,
                   control::CommandChannel& channel, ColorGainSource& gains)
        : s_(record), state_(state), channel_(channel), gains_(gains) {}

    void OnInitDialog();
    // One step of a spin, in `direction` (-1 down, otherwise up); the handler runs before the spin
    // moves.
    void OnSpinStep(Spin spin, int direction);
    // The radio buttons (already checked by the click).
    void OnAutoWhite();
    void OnManual();
    void OnFlashCorrection(int choice);  // 0 "Default", 1 "Fluorescent"
    void OnSpeed(int choice);            // 0 "Slow", 1 "Med", 2 "Fast"
    void OnPageDefaults();

    // The page members.
    int m_LiveRed = 0;
    int m_LiveBlue = 0;
    int m_LiveColor = 0;
    int m_FlashRed = 0;
    int m_FlashBlue = 0;
    int m_FlashColor = 0;
    int m_SpeedChoice = -1;
    int m_WhiteBalanceChoice = -1;
    int m_FlashCorrectionChoice = -1;

    Controls& controls() { return controls_; }
    const Controls& controls() const { return controls_; }

  private:
    void takeShownValues();
    void showAllValues();
    void setSpin(Spin spin, int position);
    void autoWhite();  // the steps "Auto White" and "Page Defaults" share

    settings::SettingsRecord& s_;
    const control::StationState& state_;
    control::CommandChannel& channel_;
    ColorGainSource& gains_;
    Controls controls_;
};

}  // namespace korvane::sheet
