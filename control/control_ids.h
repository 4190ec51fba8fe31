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
    // The station's own additions, apart from the ids above: the framing guide over the live
    // picture shown or hidden (the G key), and the face centred by the head (the F key).
    kCmdFramingGuide = 1501,
    kCmdCentreFace = 1502,
};

// The settings sheet's pages and the password dialog. Ids repeat between dialogs (and with the
// main window's); each enum is one dialog's.

// "Flesh Tones" (template 106).
enum FleshTonesControlId : int {
    kLiveRedEdit = 1123,
    kLiveRedSpin = 1111,
    kLiveBlueEdit = 1114,
    kLiveBlueSpin = 1113,
    kLiveColorEdit = 1116,
    kLiveColorSpin = 1115,
    kAutoWhite = 1208,    // "Auto White"
    kAccurate = 1205,     // "Accurate", always disabled
    kManualWhite = 1209,  // "Manual"
    kFlashRedEdit = 1118,
    kFlashRedSpin = 1117,
    kFlashBlueEdit = 1120,
    kFlashBlueSpin = 1119,
    kFlashColorEdit = 1122,
    kFlashColorSpin = 1121,
    kFlashCorrectionDefault = 1196,      // "Default"
    kFlashCorrectionFluorescent = 1197,  // "Fluorescent"
    kSpeedSlow = 1093,                   // "Slow"
    kSpeedMed = 1094,                    // "Med"
    kSpeedFast = 1095,                   // "Fast"
    kFleshTonesDefaults = 1084,          // "Page Defaults"
};

// "Advanced" (template 187).
enum AdvancedControlId : int {
    kAfterCaptureEdit = 1202,
    kAfterCaptureSpin = 1204,
    kBeforeCaptureEdit = 1200,
    kBeforeCaptureSpin = 1203,
    kLockZoomCheck = 1193,     // "Lock Zoom"
    kLockIrisCheck = 1129,     // "Lock Iris"
    kLockColorCheck = 1205,    // "Lock Color"
    kStorePreset1 = 1211,      // "Preset 1"
    kStorePreset2 = 1212,      // "Preset 2"
    kStorePreset3 = 1172,      // "Preset 3"
    kFineZoomIn = 1004,        // picture 181
    kFineZoomOut = 1006,       // picture 183
    kLawEnforcement = 1214,    // "Law Enforcement"
    kStandard = 1215,          // "Standard"
    kLiveFastest = 1095,       // "Fastest"
    kLiveMed = 1094,           // "Med"
    kLiveBest = 1126,          // "Best"
    kAdvancedDefaults = 1084,  // "Page Defaults"
};

// "Crop" (template 189).
enum CropControlId : int {
    kNoCroppingButton = 1103,  // "No Cropping"
    kCrop4x5Button = 1104,     // "4/5"
    kCrop3x4Button = 1105,     // "3/4"
    kCrop2x3Button = 1106,     // "2/3"
    kCrop1x1Button = 1216,     // "1/1"
    kCustomButton = 1107,      // "Custom"
    kCropWidthEdit = 1109,
    kCropHeightEdit = 1108,
    kResize = 1110,           // "Resize"
    kRotate0Button = 1193,    // "0"
    kRotate90Button = 1194,   // "90"
    kRotate270Button = 1195,  // "270"
    kCameraTypeEdit = 1131,
    // Commands the page answers although none of its controls carries them.
    kCropLiveCaptureFastest = 1125,
    kCropLiveCaptureBest = 1126,
};

// "Auto Position" (template 201).
enum AutoPositionControlId : int {
    kInstructions = 1191,
    kPanReverseCheck = 1176,   // "Pan Reverse"
    kTiltReverseCheck = 1129,  // "Tilt Reverse"
    kXOffsetEdit = 1182,
    kYOffsetEdit = 1181,
    kSetOffset = 1183,  // "Set Offset"
};

// "Capture Type".
enum CaptureTypeControlId : int {
    kCaptureClipboardRadio = 1210,  // "Clipboard"
    kCaptureJpgRadio = 1211,        // "JPG"
    kCaptureBmpRadio = 1212,        // "BMP"
    kCompressionEdit = 1011,
    kUserFileNameRadio = 1203,
    kFixedFileNameRadio = 1202,
    kFixedNameEdit = 1204,
    kSelectPathButton = 1213,
};

// "Enter file Name".
enum EnterFileNameControlId : int {
    kFileNameEdit = 1214,
    kFilePathText = 1215,
    kFileTypeLabel = 1216,
    kFileTypeText = 1217,
    kFileNameOk = 1,      // "OK"
    kFileNameCancel = 2,  // "Cancel"
};

// The password dialog (template 198).
enum PasswordControlId : int {
    kPasswordEdit = 1128,
    kPasswordOk = 1,  // "OK"
};

}  // namespace korvane::control::ids
