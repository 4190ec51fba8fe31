// What the station knows about the camera module besides the stored settings.
#pragma once

#include <cstdint>
#include <string>

namespace korvane::control {

// What the main window knows about the camera module besides the stored settings. The main
// window owns it; the camera-module sequences fill it.
struct StationState {
    int m_CameraType = 0;    // found once at start-up (camera_type.h)
    int m_FlashRedBase = 0;  // flash colour bases, set by Init_Camera
    int m_FlashBlueBase = 0;
    // The flash distance band (1 to 8) of the flash colour step. It starts at band 1, the nearest,
    // so that it is valid even on a camera type the band tables do not cover.
    int m_FlashDistanceBand = 1;
    std::string m_SubjectDistance;  // the Subject Distance box (control 1033)
    int m_Reviewing = 0;   // 1 while a captured still is under review: the camera keys are off
    int m_IrisManual = 0;  // 1 once the older heads' iris mode is set; a flash capture clears it
    std::uint8_t m_RedGain = 0;  // the colour gains last read from the camera
    std::uint8_t m_BlueGain = 0;
};

}  // namespace korvane::control
