// The camera module's command sequences: start-up check, type, white balance, zoom, stream.
#include "control/camera_module.h"

#include <array>

#include "camera/camera_properties.h"
#include "control/camera_type.h"
#include "control/command_codes.h"
#include "control/control_ids.h"
#include "control/subject_distance.h"

namespace korvane::control {
namespace {

// The start-up check's tone for a failure.
constexpr unsigned kFailureBeepHz = 200;
constexpr unsigned kFailureBeepMs = 500;

// Queries after the first before the ready check gives up; the last one's answer is not looked
// at. Likewise the passes of the autofocus check.
constexpr int kReadyResends = 9;
// One pass waits 205 ms, so a module that never reports autofocus on holds start-up for 200 + 10 *
// 205 = 2250 ms before the message.
constexpr int kAutoFocusPasses = 10;

// Fixed starting values that Init_Camera copies into the station state; they are not read from the
// settings.
constexpr std::int32_t kFlashRedBase = 210;
constexpr std::int32_t kFlashBlueBase = 155;

using namespace camera;

// The live stream's JPEG quality.
constexpr std::int32_t kLiveQuality = 75;

// White balance modes (m_AutoWhite).
constexpr std::int32_t kAutoWhite = 0;
constexpr std::int32_t kManualWhite = 1;

// Sharpness codes for aperture settings 0 to 5.
constexpr std::array<std::int32_t, 6> kSharpnessCodes{144, 151, 150, 149, 147, 145};
constexpr std::int32_t kFactoryAperture = 3;

// The sum of two stored values as the module takes it (its low 16 bits). Wraps instead of
// overflowing, as the values come from a store an administrator can edit by hand.
std::int32_t gainSum(std::int32_t offset, std::int32_t gain) {
    // The sum is formed unsigned because signed overflow is undefined: 2147483647 + 1 wraps to the
    // lowest negative value, whose low 16 bits are still the right ones, 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) +
                                     static_cast<std::uint32_t>(gain));
}

}  // namespace

std::int32_t sharpnessCode(std::int32_t aperture) {
    // Must stay ahead of the cast below, which would turn a negative setting into a huge index.
    // Both -1 and 6 become 3 and so give code 149.
    if (aperture < 0 || aperture >= static_cast<std::int32_t>(kSharpnessCodes.size())) {
        aperture = kFactoryAperture;
    }
    return kSharpnessCodes[static_cast<std::size_t>(aperture)];
}

// Blocks the calling thread throughout. Neither failure ends the sequence, so the restores below
// also run on a module that never answered.
void CameraModule::Init_Camera() {
    channel_.wait(50);

    // Ready check: the module answers 175 in B once it is ready.
    channel_.send(cmd::kReadyQuery);
    channel_.wait(100);
    std::int32_t ready = channel_.readB();
    // With no ready answer the waits add up to 50 + 10 * 100 = 1050 ms before the beep and the
    // message.
    for (int resend = 1; ready != cmd::kReadyAnswer; ++resend) {
        channel_.send(cmd::kReadyQuery);
        channel_.wait(100);
        ready = channel_.readB();
        if (resend == kReadyResends) {
            notice_.beep(kFailureBeepHz, kFailureBeepMs);
            notice_.messageBox("Error 101 in Init_Camera", "Error 101");
            break;
        }
    }

    // Autofocus: switched on until the module reports it on.
    channel_.send(cmd::kAutoFocusQuery);
    channel_.wait(100);
    std::int32_t focus = channel_.readA();
    channel_.wait(100);
    for (int pass = 1; focus != cmd::kAutoFocusOnAnswer; ++pass) {
        channel_.send(cmd::kAutoFocusOn);
        channel_.wait(100);
        channel_.send(cmd::kAutoFocusQuery);
        channel_.wait(100);
        focus = channel_.readA();
        channel_.wait(5);
        if (pass == kAutoFocusPasses) {
            notice_.messageBox("Auto Focus Off", "OFF");
            notice_.beep(kFailureBeepHz, kFailureBeepMs);
            break;
        }
    }

    Restore_WhiteBalance();
    Restore_Picture();
    state_.m_FlashRedBase = kFlashRedBase;
    state_.m_FlashBlueBase = kFlashBlueBase;
    Restore_Zoom();
}

// The answer to the first query is read and dropped. One call waits 200 + 50 + 200 = 450 ms.
void CameraModule::Detect_CameraType() {
    // The type is asked twice; only the second answer counts.
    channel_.send(cmd::kTypeQuery);
    channel_.wait(200);
    channel_.readA();
    channel_.wait(50);
    channel_.send(cmd::kTypeQuery);
    channel_.wait(200);
    const std::int32_t answer = channel_.readA();

    state_.m_CameraType = cameraTypeFromAnswer(answer);
    // Answer 64 has no case in cameraTypeFromAnswer, so m_CameraType is already kTypeOther here.
    // At start-up that leads to a second detection, and the message shows again if the answer is
    // the same.
    if (answer == kEnhancedZoomAnswer) {
        notice_.messageBox("Enhanced Zoom Camera detected, Install Enhanced Zoom Software",
                           "Software Version Probelem");
    }

    // Has to follow the assignment of m_CameraType, which the readout is looked up by.
    Refresh_SubjectDistance();
}

// Only the value 1 counts as flash on. The "NA" branch just stores the text; the controls are
// refreshed only through Update_SubjectDistance.
void CameraModule::Refresh_SubjectDistance() {
    if (s_.m_FlashCapture == 1) {
        Update_SubjectDistance();
    } else {
        state_.m_SubjectDistance = "NA";
    }
}

// An unknown head costs up to four type queries and 900 ms of waits before this returns false.
bool CameraModule::detectCameraTypeForStartUp() {
    Detect_CameraType();
    if (state_.m_CameraType == kTypeOther) {
        Detect_CameraType();
    }
    return state_.m_CameraType != kTypeOther;
}

// The hold command goes out first in every mode. The automatic path then waits 350 ms in all, the
// manual path 800 ms.
void CameraModule::Restore_WhiteBalance() {
    channel_.send(cmd::kHoldWhiteBalance);
    channel_.wait(200);

    if (s_.m_AutoWhite == kAutoWhite) {
        channel_.send(cmd::kAutoWhiteOn);
        channel_.wait(150);
        channel_.writeA(s_.m_ChromaLevel);
        channel_.send(cmd::kSetColorLevel);
        return;
    }
    // Any mode other than 0 and 1 stops after the hold: no gains and no colour level are sent.
    if (s_.m_AutoWhite != kManualWhite) {
        return;
    }

    // The red gain goes out twice with the same value, then the blue gain.
    const std::int32_t red = gainSum(s_.m_RedPreviewOffset, s_.m_RedLockGain);
    for (int i = 0; i < 2; ++i) {
        channel_.writeA(red);
        channel_.wait(100);
        channel_.send(cmd::kSetRedGain);
        channel_.wait(50);
    }
    // Blue travels in parameter B, unlike red and the colour level, which share A. That sharing is
    // why the colour level is written only after both red commands have gone out.
    channel_.writeB(gainSum(s_.m_BluePreviewOffset, s_.m_BlueLockGain));
    channel_.wait(100);
    channel_.send(cmd::kSetBlueGain);
    channel_.wait(50);
    channel_.writeA(s_.m_ChromaLevel);
    channel_.wait(50);
    channel_.send(cmd::kSetColorLevel);
    channel_.wait(100);
}

// All three values pass through parameter A, so each must be followed by its own command before
// the next is written; regrouping the writes would leave only the last value.
void CameraModule::Restore_Picture() {
    channel_.writeA(s_.m_Brightness);
    channel_.wait(50);
    channel_.send(cmd::kSetBrightness);
    channel_.writeA(s_.m_Contrast);
    channel_.wait(50);
    channel_.send(cmd::kSetContrast);
    channel_.writeA(sharpnessCode(s_.m_Aperature));
    channel_.wait(50);
    channel_.send(cmd::kSetSharpness);
}

void CameraModule::Restore_Zoom() {
    channel_.writeA(s_.m_ZoomPosition);
    channel_.wait(100);
    channel_.send(cmd::kGoToZoom);
    channel_.wait(100);
}

// A is set to 0 before the query, as the command expects. A successful read replaces both stored
// positions, so a later Restore_Zoom returns to where the zoom stood at this reading.
void CameraModule::Read_ZoomPosition() {
    channel_.writeA(0);
    channel_.send(cmd::kReadZoom);
    channel_.wait(100);
    if (const auto zoom = channel_.tryReadA()) {
        s_.m_ZoomAutoPosition = *zoom;
        s_.m_ZoomPosition = *zoom;
    }
}

// Size, format and compression are all set before streaming is switched on in the last step. The
// sensor width is requested but its value is not used, and no result code is checked.
void CameraModule::Setup_Stream() {
    channel_.getProperty(kPropSensorWidth);
    channel_.setProperty(kPropWindowWidth, kLiveWidth);
    channel_.setProperty(kPropWindowHeight, kLiveHeight);
    channel_.setProperty(kPropOutputWidth, kLiveWidth);
    channel_.setProperty(kPropOutputHeight, kLiveHeight);
    channel_.setProperty(kPropOffsetX, 0);
    channel_.setProperty(kPropOffsetY, 0);
    channel_.setProperty(kPropFormat, kFormatBgr24);
    channel_.setProperty(kPropCompressed, 1);
    channel_.setProperty(kPropQuality, kLiveQuality);
    channel_.setProperty(kPropStreaming, 1);
}

// Streaming is stopped while compression and quality are set, then started again. Window size and
// format are not sent here, so they stay as Setup_Stream left them.
void CameraModule::Restore_LiveStream() {
    const bool flash = s_.m_FlashCapture == 1;
    if (flash) {
        channel_.send(cmd::kReadyQuery);
        channel_.wait(100);
        channel_.send(cmd::kFlashOff);
    }
    channel_.setProperty(kPropStreaming, 0);
    channel_.setProperty(kPropCompressed, 1);
    channel_.setProperty(kPropQuality, kLiveQuality);
    channel_.setProperty(kPropStreaming, 1);
    if (flash) {
        // The flash capture programmed the flash colours; live video gets its own back.
        channel_.wait(100);
        Restore_WhiteBalance();
    }
}

void CameraModule::Update_SubjectDistance() {
    // Without a reading both members keep their old values, and a reading without a band changes
    // only the text. The controls are refreshed in every case.
    if (const auto reading = subjectDistanceReading(state_.m_CameraType, s_.m_FlashIrisLevel)) {
        state_.m_SubjectDistance = std::string(reading->text);
        if (reading->band) {
            state_.m_FlashDistanceBand = *reading->band;
        }
    }
    showInControls();
}

// Changes only the band, and only if the lookup yields one; the distance text and the controls are
// left alone.
void CameraModule::Set_FlashDistanceBand() {
    if (const auto band = startUpDistanceBand(state_.m_CameraType, s_.m_FlashIrisLevel)) {
        state_.m_FlashDistanceBand = *band;
    }
}

void CameraModule::OnZoomPreset1() {
    // The stored index counts from zero: Preset 1 is 0 and Preset 3 is 2.
    s_.m_ZoomPreset = 0;
    goToZoom(s_.m_ZoomPreset1);
    setChecked(ids::kPreset2, false);
    setChecked(ids::kPreset3, false);
}

void CameraModule::OnZoomPreset2() {
    // The exchange runs before the index is set, so nothing it takes over can replace the new
    // choice, and showInControls then works from the updated settings.
    takeFromControls();
    s_.m_ZoomPreset = 1;
    setChecked(ids::kPreset1, false);
    goToZoom(s_.m_ZoomPreset2);
    showInControls();
}

void CameraModule::OnZoomPreset3() {
    takeFromControls();
    s_.m_ZoomPreset = 2;
    goToZoom(s_.m_ZoomPreset3);
    showInControls();
}

// Leaves m_ZoomPosition as it is, so Restore_Zoom still drives to the earlier position until
// Read_ZoomPosition stores a new one. Unlike Restore_Zoom it does not wait.
void CameraModule::goToZoom(std::int32_t position) {
    channel_.writeA(position);
    channel_.send(cmd::kGoToZoom);
}

// Like the two helpers below, does nothing without a dialog, so the sequences can run before the
// window exists.
void CameraModule::takeFromControls() {
    if (dialog_ != nullptr) {
        dialog_->takeFromControls();
    }
}

void CameraModule::showInControls() {
    if (dialog_ != nullptr) {
        dialog_->showInControls();
    }
}

void CameraModule::setChecked(int controlId, bool checked) {
    if (dialog_ != nullptr) {
        dialog_->setChecked(controlId, checked);
    }
}

}  // namespace korvane::control
