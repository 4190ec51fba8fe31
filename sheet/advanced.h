// The Advanced page without widgets: sharpness, locks, fine zoom, presets, layout, capture quality.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "control/command_channel.h"
#include "settings/settings_store.h"
#include "sheet/spin_control.h"
#include "sheet/station_window.h"

namespace korvane::sheet {

// The sharpness code a step of the "Before Capture" spin sends, by aperture 0 to 4.
inline constexpr std::array<std::int32_t, 5> kBeforeCaptureSpinCodes{144, 151, 149, 147, 145};

// The "Advanced" page without its widgets (CPropAdvanced): the page members, what its controls
// hold, and its handlers. Every handler acts at once on the main window's members, the main
// window or the camera.
class AdvancedPage {
  public:
    enum Spin : int { kAfterCapture, kBeforeCapture };

    // What the controls hold: the two sharpness edits (typing is allowed) with their spins, the
    // three check boxes and the checked button of each radio group (-1 none).
    struct Controls {
        std::array<std::string, 2> edits;
        std::array<SpinControl, 2> spins;
        int lockIris = 0;
        int lockZoom = 0;
        int lockColor = 0;
        int liveCaptureChoice = -1;
        int interfaceChoice = -1;
    };

    AdvancedPage(settings::SettingsRecord& record, control::CommandChannel& channel,
                 StationWindow& window)
        : s_(record), channel_(channel), window_(window) {}

    // The opening sequence, run when the tab is first shown after the sheet was opened.
    void OnInitDialog();
    // One step of a spin, in `direction` (-1 down, otherwise up); the handler runs before the
    // spin moves.
    void OnSpinStep(Spin spin, int direction);
    // The check boxes (the click has already changed the box).
    void OnLockIris();
    void OnLockZoom();
    void OnLockColor();
    // "Preset 1" to "Preset 3": the camera's zoom position into the preset.
    void OnStorePreset(int preset);
    // The fine zoom buttons: +200 (1004) and -200 (1006).
    void OnFineZoom(int delta);
    // The radio buttons (already checked by the click).
    void OnInterface(int choice);    // 0 "Law Enforcement", 1 "Standard"
    void OnLiveCapture(int choice);  // 0 "Fastest", 1 "Med", 2 "Best"
    void OnPageDefaults();

    // The page members.
    int m_AfterCapture = 0;
    int m_BeforeCapture = 0;
    int m_LockIrisCheck = 0;
    int m_LockZoomCheck = 0;
    int m_LockColorCheck = 0;
    int m_LiveCaptureChoice = -1;
    int m_InterfaceChoice = 0;
    std::int32_t m_ZoomValue = 0;

    Controls& controls() { return controls_; }
    const Controls& controls() const { return controls_; }

  private:
    void zoomRead();
    void takeShownValues();
    void showAllValues();

    settings::SettingsRecord& s_;
    control::CommandChannel& channel_;
    StationWindow& window_;
    Controls controls_;
};

}  // namespace korvane::sheet
