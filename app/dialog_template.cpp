// The main dialog's template: its controls in template order, in dialog units.
#include "app/dialog_template.h"
#include "control/control_ids.h"

#include <array>

namespace korvane::app {

using namespace control::ids;

namespace {

using K = ControlKind;

// Supplies the fixed table from which the main dialog's controls are made, in the order the rows
// stand here. Each row gives id, kind, caption, x, y, width, height and initial visibility, and an
// optional last true marks the radio button that opens a group: Flash Off, the preview's No and
// Preset 1. The order of rows matters, since the radio buttons of a group follow its opener. The
// array size has to match the rows: a larger number compiles but leaves trailing entries with id 0
// and a null caption. Positions are only starting points for controls that the layouts in
// app/layout.cpp place again.
constexpr std::array<TemplateControl, 37> kMainControls{{
    {kTiltUp, K::BitmapButton, "Button1", 483, 41, 15, 15, false},
    {kPanLeft, K::BitmapButton, "Button3", 469, 24, 15, 15, false},
    {kPanRight, K::BitmapButton, "Button4", 471, 60, 15, 15, false},
    {kTiltDown, K::BitmapButton, "Button2", 458, 42, 15, 15, false},
    {kZoomOut, K::BitmapButton, "ZOOM OUT", 303, 111, 15, 15, true},
    {kDarker, K::BitmapButton, "DARKER", 309, 160, 15, 15, true},
    {kZoomIn, K::BitmapButton, "ZOOMIN", 277, 111, 15, 15, true},
    {kCapture, K::DefaultButton, "&CAPTURE", 17, 272, 50, 12, true},
    {kUseFlashGroup, K::GroupBox, "Use Flash", 436, 169, 54, 38, true},
    {kFlashOff, K::RadioButton, "Flash Off", 440, 180, 44, 10, true, true},
    {kFlashOn, K::RadioButton, "Flash On", 440, 195, 44, 10, true},
    {kDontSave, K::PushButton, "Don't Save", 17, 294, 6, 12, false},
    {kSave, K::PushButton, "Save", 35, 294, 6, 12, false},
    {kPreviewCaptureGroup, K::GroupBox, "Preview Capture", 431, 214, 62, 32, true},
    {kPreviewNo, K::RadioButton, "No", 439, 235, 25, 10, true, true},
    {kPreviewYes, K::RadioButton, "Yes", 439, 222, 28, 10, true},
    {kIris, K::BitmapButton, "IRIS", 283, 160, 15, 15, true},
    {kSubjectDistance, K::ReadOnlyEdit, "", 277, 188, 56, 12, true},
    {kSubjectDistanceLabel, K::StaticText, "Subject Distance", 429, 139, 55, 8, true},
    {kZoomGroup, K::GroupBox, "Zoom", 273, 100, 49, 33, false},
    {kPanTiltGroup, K::GroupBox, "Pan/Tilt", 454, 10, 49, 73, false},
    {kAdjust, K::PushButton, "&Adjust", 434, 262, 53, 15, true},
    {kBrightnessGroup, K::GroupBox, "Brightness", 271, 147, 64, 56, true},
    {kHome, K::PushButton, "Home", 316, 282, 53, 15, true},
    {kRedSlider, K::VerticalSlider, "Slider1", 167, 44, 20, 79, false},
    {kBlueSlider, K::VerticalSlider, "Slider1", 162, 155, 20, 79, false},
    {kColorCorrectionGroup, K::GroupBox, "Color Correction", 151, 12, 59, 283, false},
    {kRedValue, K::ReadOnlyEdit, "", 437, 118, 28, 14, false},
    {kRedLabel, K::StaticText, "Red", 171, 27, 14, 8, false},
    {kBlueLabel, K::StaticText, "Blue", 159, 138, 15, 8, false},
    {kBlueValue, K::ReadOnlyEdit, "", 442, 246, 28, 14, false},
    {kColorDefault, K::PushButton, "Default", 438, 288, 50, 14, false},
    {kZoomControlGroup, K::GroupBox, "Zoom Control", 15, 48, 72, 82, true},
    {kPreset1, K::RadioButton, "Preset 1", 25, 61, 42, 10, true, true},
    {kPreset2, K::RadioButton, "Preset 2", 27, 76, 42, 10, true},
    {kPreset3, K::RadioButton, "Preset 3", 27, 89, 42, 10, true},
    {kManualZoom, K::RadioButton, "Manual Zoom", 27, 110, 59, 10, true},
}};

}  // namespace

// Returns a view of the table, not a copy. The table is a namespace-scope constant, so the span
// and the caption pointers in it stay valid for the whole run and callers have nothing to free.
std::span<const TemplateControl> mainDialogTemplate() {
    return kMainControls;
}

}  // namespace korvane::app
