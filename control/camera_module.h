// The main window's command sequences for the camera module.
#pragma once

#include "control/command_channel.h"
#include "control/dialog_data.h"
#include "control/station_state.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

namespace korvane::control {

// The main window's command sequences for the camera module: the start-up check and programming,
// the camera type, the returns to live video, the zoom read-back, the zoom presets and the
// subject-distance readout. Every wait is a blocking wait on the channel's clock; what the
// operator must know is told through the notice, and the sequences go on after it.
class CameraModule {
  public:
    CameraModule(CommandChannel& channel, platform::Notice& notice,
                 settings::SettingsRecord& settings, StationState& state,
                 DialogData* dialog = nullptr)
        : channel_(channel), notice_(notice), s_(settings), state_(state), dialog_(dialog) {}

    // The window's control exchange, once the window exists (nullptr: none).
    void setDialogData(DialogData* dialog) { dialog_ = dialog; }

    // Start-up: waits for the module to report ready, switches autofocus on, restores white
    // balance, picture and zoom, and fixes the flash colour bases. A module that does not become
    // ready, or whose autofocus does not come on, is reported and start-up goes on.
    void Init_Camera();

    // Asks the module for its type twice and keeps the second answer in m_CameraType; then the
    // subject-distance readout, or "NA" with the flash off.
    void Detect_CameraType();

    // Detect_CameraType, and once more if it found no known type. Returns whether a type was
    // found; if not, the station cannot run (the caller tells the operator and ends).
    bool detectCameraTypeForStartUp();

    // Live white balance and colour level from the settings (automatic or the held gains).
    void Restore_WhiteBalance();

    // Brightness, contrast and sharpness from the settings.
    void Restore_Picture();

    // Drives the zoom to the stored m_ZoomPosition.
    void Restore_Zoom();

    // Reads the zoom position into m_ZoomAutoPosition and m_ZoomPosition. When the camera cannot
    // be asked (the link is not open) both keep their values, so a stored position is never
    // replaced by nothing.
    void Read_ZoomPosition();

    // The live stream: a 640 x 480 window, compressed at quality 75, streaming on.
    void Setup_Stream();

    // Back to live video after a capture (flash off and white balance again after a flash).
    void Restore_LiveStream();

    // The readout for the present flash iris level and camera type (text, and band on types 3
    // and 5); then the window shows its members. Leaves the text for level 0, a level above 32
    // and types 0 and 2.
    void Update_SubjectDistance();

    // The readout with the flash on (Update_SubjectDistance), "NA" with it off.
    void Refresh_SubjectDistance();

    // The start-up flash distance band for the present level and type (types 3, 4 and 5).
    void Set_FlashDistanceBand();

    // The "Preset 1" to "Preset 3" radios: the zoom goes to the stored preset position at once,
    // whatever the zoom lock says.
    void OnZoomPreset1();
    void OnZoomPreset2();
    void OnZoomPreset3();

  private:
    void goToZoom(std::int32_t position);
    void takeFromControls();
    void showInControls();
    void setChecked(int controlId, bool checked);

    CommandChannel& channel_;
    platform::Notice& notice_;
    settings::SettingsRecord& s_;
    StationState& state_;
    DialogData* dialog_;
};

// The sharpness code the module takes for an aperture setting 0 to 5; a setting outside that
// range counts as the factory setting 3.
std::int32_t sharpnessCode(std::int32_t aperture);

}  // namespace korvane::control
