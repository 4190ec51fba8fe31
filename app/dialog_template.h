// Dialog templates: control kinds, positions in dialog units and their conversion to pixels.
#pragma once

#include <span>

#include "platform/dialog_units.h"

namespace korvane::app {

// The kinds of control the main window is built from.
enum class ControlKind {
    BitmapButton,   // push button that carries a picture
    DefaultButton,  // the default push button
    PushButton,
    GroupBox,
    RadioButton,   // automatic radio button; the first of a run starts a group
    ReadOnlyEdit,  // read-only edit with automatic horizontal scroll
    StaticText,
    VerticalSlider,  // ticks on both sides, no tick marks
};

// One control of a dialog template, positioned in dialog units.
struct TemplateControl {
    int id;
    ControlKind kind;
    const char* caption;
    int x, y, width, height;
    bool visible;
    bool groupStart = false;  // a radio button that begins a new group
};

// Dialog units to pixels, as every template of the station converts them.
using platform::dialogUnitsToPixelsX;
using platform::dialogUnitsToPixelsY;

// The main window: caption, size in dialog units, controls in template order.
inline constexpr const char* kMainCaption = "Korvane";
inline constexpr int kMainWidthDu = 503;
inline constexpr int kMainHeightDu = 369;
std::span<const TemplateControl> mainDialogTemplate();

// The About box.
inline constexpr const char* kAboutCaption = "About  Korvane";
inline constexpr int kAboutWidthDu = 235;
inline constexpr int kAboutHeightDu = 55;

}  // namespace korvane::app
