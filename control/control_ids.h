#pragma once

// The main window's controls and commands by their numeric ids: what a click, a key and a host's
// command name, and what the layouts, the exchange and the tests address.

namespace korvane::control::ids {

// Controls of the main window.
enum ControlId : int {
    kTiltUp = 1037,                // "Button1"
    kPanLeft = 1039,               // "Button3"
    kPanRight = 1040,              // "Button4"
    kTiltDown = 1038,              // "Button2"
    kZoomOut = 1006,               // "ZOOM OUT"
    kDarker = 1007,                // "DARKER"
    kZoomIn = 1004,                // "ZOOMIN"
    kCapture = 1023,               // "&CAPTURE"
    kUseFlashGroup = 1097,         // "Use Flash"
    kFlashOff = 1026,              // "Flash Off"
    kFlashOn = 1027,               // "Flash On"
    kDontSave = 1028,              // "Don't Save"
    kSave = 1029,                  // "Save"
    kPreviewCaptureGroup = 1098,   // "Preview Capture"
    kPreviewNo = 1030,             // "No"
    kPreviewYes = 1031,            // "Yes"
    kIris = 1008,                  // "IRIS"
    kSubjectDistance = 1033,       // read-only edit
    kSubjectDistanceLabel = 1096,  // "Subject Distance"
    kZoomGroup = 1093,             // "Zoom"
    kPanTiltGroup = 1094,          // "Pan/Tilt"
    kAdjust = 1044,                // "&Adjust"
    kBrightnessGroup = 1095,       // "Brightness"
    kHome = 1079,                  // "Home"
    kRedSlider = 1198,             // "Slider1"
    kBlueSlider = 1199,            // "Slider1"
    kColorCorrectionGroup = 1200,  // "Color Correction"
    kRedValue = 1201,              // read-only edit
    kRedLabel = 1203,              // "Red"
    kBlueLabel = 1204,             // "Blue"
    kBlueValue = 1202,             // read-only edit
    kColorDefault = 1171,          // "Default"
    kZoomControlGroup = 1206,      // "Zoom Control"
    kPreset1 = 1207,               // "Preset 1"
    kPreset2 = 1208,               // "Preset 2"
    kPreset3 = 1209,               // "Preset 3"
    kManualZoom = 1213,            // "Manual Zoom"
    kDisplayWindow = 76,           // the preview, created by the first preview tick
};

// Command ids that no control carries; they act when a host sends them.
enum CommandId : int {
    kCmdWhiteBalanceOnce = 1009,
    kCmdCommand8 = 1010,
    kCmdReadA = 1012,
    kCmdAutofocusOn = 1013,
    kCmdAutofocusOff = 1014,
    kCmdNothing1015 = 1015,
    kCmdNothing1016 = 1016,
    kCmdNothing1017 = 1017,
    kCmdFlashOn = 1018,
    kCmdFlashOff = 1019,
    kCmdRedraw = 1021,
    kCmdReadyQuery = 1022,
    kCmdIrisBrighter = 1032,
    kCmdIrisDarker = 1034,
    kCmdSetRedGain = 1041,
    kCmdReadRedGain = 1043,
    kCmdNothing1054 = 1054,
};

}  // namespace korvane::control::ids
