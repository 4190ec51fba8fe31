// The camera module's command codes.
#pragma once

#include <cstdint>

// The camera module's command codes. A command is its code written to property 11; parameters go
// into property 29 (A) and property 6 (B) before it, answers are read from them after it.
namespace korvane::control::cmd {

// Zoom motions, ended by kZoomStop.
inline constexpr std::int32_t kZoomInMed = 1;
inline constexpr std::int32_t kZoomOutMed = 2;
inline constexpr std::int32_t kZoomStop = 3;
inline constexpr std::int32_t kZoomInSlow = 21;
inline constexpr std::int32_t kZoomOutSlow = 22;
inline constexpr std::int32_t kZoomInFast = 23;
inline constexpr std::int32_t kZoomOutFast = 24;

// Iris steps: 5 and 6 on camera types 2 to 5; 27 (after the mode command 29) on types 0 and 1.
inline constexpr std::int32_t kIrisDarker = 5;
inline constexpr std::int32_t kIrisBrighter = 6;
inline constexpr std::int32_t kIrisBrighterOld = 27;
inline constexpr std::int32_t kIrisMode = 29;

inline constexpr std::int32_t kAutoWhiteOn = 7;
inline constexpr std::int32_t kCommand8 = 8;  // sent by command id 1010; no further use is known
inline constexpr std::int32_t kAutoFocusOn = 9;
inline constexpr std::int32_t kAutoFocusOff = 10;
inline constexpr std::int32_t kHoldWhiteBalance = 12;

// Pan and tilt motions, ended by kPanTiltStop.
inline constexpr std::int32_t kTiltUpMed = 61;
inline constexpr std::int32_t kTiltDownMed = 62;
inline constexpr std::int32_t kPanLeftMed = 63;
inline constexpr std::int32_t kPanRightMed = 64;
inline constexpr std::int32_t kPanTiltStop = 65;
inline constexpr std::int32_t kTiltUpSlow = 69;
inline constexpr std::int32_t kTiltDownSlow = 70;
inline constexpr std::int32_t kTiltUpFast = 71;
inline constexpr std::int32_t kTiltDownFast = 72;
inline constexpr std::int32_t kPanLeftSlow = 73;
inline constexpr std::int32_t kPanRightSlow = 74;
inline constexpr std::int32_t kPanLeftFast = 75;
inline constexpr std::int32_t kPanRightFast = 76;

// Flash iris level L (0 to 32) is the command kFlashIrisBase + L.
inline constexpr std::int32_t kFlashIrisBase = 100;
inline constexpr std::int32_t kFlashIrisMaxLevel = 32;

inline constexpr std::int32_t kReadyQuery = 137;  // B = kReadyAnswer when the module is ready
inline constexpr std::int32_t kFlashOn = 140;
inline constexpr std::int32_t kFlashOff = 141;
inline constexpr std::int32_t kSetRedGain = 142;     // A = red gain
inline constexpr std::int32_t kSetBlueGain = 143;    // B = blue gain
inline constexpr std::int32_t kReadRedGain = 144;    // answer in A
inline constexpr std::int32_t kReadBlueGain = 145;   // answer in B
inline constexpr std::int32_t kSetColorLevel = 146;  // A = colour (chroma) level
inline constexpr std::int32_t kSetBrightness = 147;  // A = brightness
inline constexpr std::int32_t kSetContrast = 148;    // A = contrast
inline constexpr std::int32_t kSetSharpness = 151;   // A = sharpness code
inline constexpr std::int32_t kTypeQuery = 152;      // answer in A
inline constexpr std::int32_t kReadZoom = 155;       // A = 0 before; zoom position in A after
inline constexpr std::int32_t kReadPanTilt = 156;    // pan in A, tilt in B
inline constexpr std::int32_t kGoToZoom = 157;       // A = zoom position
inline constexpr std::int32_t kMovePanTilt = 159;    // A = pan steps, B = tilt steps (signed)
inline constexpr std::int32_t kGoToPanTilt = 160;    // A = pan position, B = tilt position
inline constexpr std::int32_t kStepUp = 161;
inline constexpr std::int32_t kStepDown = 162;
inline constexpr std::int32_t kStepRight = 163;
inline constexpr std::int32_t kStepLeft = 164;
inline constexpr std::int32_t kAutoFocusQuery = 170;  // A = kAutoFocusOnAnswer while it is on

inline constexpr std::int32_t kReadyAnswer = 175;
inline constexpr std::int32_t kAutoFocusOnAnswer = 2;

}  // namespace korvane::control::cmd
