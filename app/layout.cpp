// The two arrangements of the main window's controls around the crop-sized preview.
#include "app/layout.h"
#include "camera/camera_properties.h"
#include "control/control_ids.h"

namespace korvane::app {

using namespace control::ids;

namespace {

// Arranges the main window around the preview crop in one of two ways, chosen by the settings
// record. Each arrangement centres the crop in the frame, sizes the window from the crop, hides
// controls that belong to the other arrangement, and then turns the rows of a table into
// ControlSurface calls. Rows hold offsets that depend on the crop, not final positions, so a
// layout has to be applied again when the crop size or rotation changes. In the record only the
// crop offsets are written.
enum class Call {
    Place,      // position (and size), raised
    PlaceShow,  // the same, and shown
    Move,       // position and size, nothing else
};

struct Row {
    int id;
    Call call;
    int x;  // added to the crop width
    int y;  // absolute; kCropBelow means just below the crop
    std::optional<geometry::Size>
        size;  // nothing: the size is kept; width kCropWide: the crop's width
    bool thenShown = false;
};

// Both markers are -1 but are tested against different fields, y here and the size's width below,
// so they can't be confused. No row can use -1 as a real value in those fields.
constexpr int kCropBelow = -1;
constexpr int kCropWide = -1;

// Turns one row into surface calls for a crop of w by h. The y comes as its own argument because
// the caller may have picked the turned value instead of row.y. With a 384 by 480 crop, a row with
// x 15 and y 6 lands at 399, 6.
void apply(const Row& row, int w, int h, int y, ControlSurface& surface) {
    // The capture button lies under the picture, not beside it, so its x counts from the window's
    // left edge.
    const int x = row.id == kCapture ? row.x : w + row.x;
    const int top = y == kCropBelow ? h + 1 : y;
    // Work on a copy, since the table is constant and the crop's width differs from call to call.
    std::optional<geometry::Size> size = row.size;
    if (size && size->width == kCropWide) {
        size->width = w;
    }
    switch (row.call) {
        case Call::Place:
            surface.place(row.id, x, top, size);
            break;
        case Call::PlaceShow:
            surface.place(row.id, x, top, size);
            surface.setVisible(row.id, true);
            break;
        case Call::Move:
            // Move needs a definite size, unlike place. Every Move row in both tables gives one; a
            // row without it would pass a default Size.
            surface.move(row.id, x, top, size.value_or(geometry::Size{}));
            break;
    }
    // Shows controls whose call does not do so itself, such as the pan and tilt buttons that the
    // other arrangement hides.
    if (row.thenShown) {
        surface.setVisible(row.id, true);
    }
}

// Pairs a row with a second y, because a turned picture spreads the controls differently: the Zoom
// Control group stands at 35 upright and at 75 turned. Rows tied to the crop's bottom repeat
// kCropBelow in both places.
struct LawRow {
    Row row;
    int yTurned;  // y for a turned picture
};

// The Law Enforcement arrangement: y for an upright picture, then for a turned one.
const LawRow kLawEnforcement[] = {
    {{kHome, Call::PlaceShow, 15, 6, geometry::Size{85, 22}}, 6},
    {{kZoomControlGroup, Call::PlaceShow, 15, 35, geometry::Size{100, 140}}, 75},
    {{kPreset1, Call::Place, 20, 55, {}}, 90},
    {{kPreset2, Call::Place, 20, 75, {}}, 110},
    {{kPreset3, Call::Place, 20, 95, {}}, 130},
    {{kManualZoom, Call::Place, 20, 115, {}}, 150},
    {{kZoomIn, Call::PlaceShow, 22, 135, geometry::Size{25, 25}}, 180},
    {{kZoomOut, Call::PlaceShow, 61, 135, geometry::Size{25, 25}}, 180},
    {{kBrightnessGroup, Call::PlaceShow, 5, 205, geometry::Size{115, 100}}, 265},
    {{kIris, Call::Place, 20, 225, {}}, 285},
    {{kDarker, Call::Place, 58, 225, {}}, 285},
    {{kSubjectDistanceLabel, Call::Place, 12, 255, {}}, 315},
    {{kSubjectDistance, Call::PlaceShow, 25, 270, geometry::Size{65, 20}}, 325},
    {{kCapture, Call::PlaceShow, 0, kCropBelow, geometry::Size{kCropWide, 25}}, kCropBelow},
    {{kUseFlashGroup, Call::Move, 14, 321, geometry::Size{93, 55}}, 415},
    {{kFlashOff, Call::Move, 20, 336, geometry::Size{75, 16}}, 430},
    {{kFlashOn, Call::Move, 20, 358, geometry::Size{75, 16}}, 452},
    {{kAdjust, Call::PlaceShow, 11, kCropBelow, geometry::Size{95, 22}}, kCropBelow},
    {{kPreviewCaptureGroup, Call::Move, 14, 388, geometry::Size{96, 55}}, 498},
    {{kPreviewNo, Call::Move, 26, 425, geometry::Size{38, 16}}, 535},
    {{kPreviewYes, Call::Move, 26, 402, geometry::Size{44, 16}}, 512},
};

// The Standard arrangement, the same for every orientation.
const Row kStandard[] = {
    {kHome, Call::PlaceShow, 11, 130, geometry::Size{85, 22}},
    {kZoomGroup, Call::Move, 16, 153, geometry::Size{80, 54}, true},
    {kZoomIn, Call::PlaceShow, 22, 171, geometry::Size{25, 25}, true},
    {kZoomOut, Call::PlaceShow, 61, 171, geometry::Size{25, 25}, true},
    {kPanTiltGroup, Call::PlaceShow, 15, 6, geometry::Size{80, 120}, true},
    {kPanLeft, Call::Place, 22, 56, {}, true},
    {kPanRight, Call::Place, 55, 56, {}, true},
    {kTiltUp, Call::Place, 40, 24, {}, true},
    {kTiltDown, Call::Place, 40, 89, {}, true},
    {kBrightnessGroup, Call::PlaceShow, 5, 216, geometry::Size{115, 100}},
    {kIris, Call::Place, 20, 236, {}},
    {kDarker, Call::Place, 58, 236, {}},
    {kSubjectDistanceLabel, Call::Place, 12, 265, {}},
    {kSubjectDistance, Call::PlaceShow, 25, 281, geometry::Size{65, 20}},
    {kCapture, Call::PlaceShow, 0, kCropBelow, geometry::Size{kCropWide, 25}},
    {kUseFlashGroup, Call::Move, 14, 321, geometry::Size{93, 55}},
    {kFlashOff, Call::Move, 20, 336, geometry::Size{75, 16}},
    {kFlashOn, Call::Move, 20, 358, geometry::Size{75, 16}},
    {kAdjust, Call::PlaceShow, 11, kCropBelow, geometry::Size{95, 22}},
    {kPreviewCaptureGroup, Call::Move, 14, 388, geometry::Size{96, 55}},
    {kPreviewNo, Call::Move, 26, 425, geometry::Size{38, 16}},
    {kPreviewYes, Call::Move, 26, 402, geometry::Size{44, 16}},
};

void applyWindowSize(const settings::SettingsRecord& record, ControlSurface& surface) {
    surface.setWindowOuterSize(windowSizeForCrop(record.m_CropWidth, record.m_CropHeight));
}

}  // namespace

// Leaves 130 beside the crop for the control column and 60 in height, with 493 used when the
// height sum is under 483. A 384 by 480 crop gives 514 by 540; one 400 high sums to 460 and gets
// 493.
geometry::Size windowSizeForCrop(int width, int height) {
    return {width + 130, height + 60 >= 483 ? height + 60 : 493};
}

// Centres the crop in the frame as rotated. Integer division drops the odd pixel: a 640 wide frame
// with a 385 wide crop gives 127. A crop larger than the frame gives a negative offset. The result
// depends only on frame and crop size, so repeated calls are harmless.
void UpdateCropOffsets(settings::SettingsRecord& record) {
    const geometry::Size frame = record.m_RotationAngle.frame();
    record.m_CropLeft = (frame.width - record.m_CropWidth) / 2;
    record.m_CropTop = (frame.height - record.m_CropHeight) / 2;
}

// Visibility is set before the rows run, because several of them, such as the presets, only place
// their control. The zoom buttons stay in use here although the Zoom group around them is hidden.
void LayoutLawEnforcement(settings::SettingsRecord& record, ControlSurface& surface) {
    UpdateCropOffsets(record);
    applyWindowSize(record, surface);
    for (int id : {kPanTiltGroup, kPanLeft, kPanRight, kTiltUp, kTiltDown, kZoomGroup}) {
        surface.setVisible(id, false);
    }
    for (int id : {kPreset1, kPreset2, kPreset3, kManualZoom, kZoomControlGroup}) {
        surface.setVisible(id, true);
    }
    UpdateCropOffsets(record);
    // An unknown orientation moves no control.
    const settings::Orientation orientation = record.m_RotationAngle;
    if (orientation.known()) {
        for (const LawRow& r : kLawEnforcement) {
            // Anything known but not upright takes the turned column; x and size are the same for
            // both.
            apply(r.row, record.m_CropWidth, record.m_CropHeight,
                  orientation.isUpright() ? r.row.y : r.yTurned, surface);
        }
    }
    surface.invalidate();
}

// Needs no check of the orientation, as its rows have a single y. Rotation still matters through
// the crop offsets.
void LayoutStandard(settings::SettingsRecord& record, ControlSurface& surface) {
    for (int id : {kPreset1, kPreset2, kPreset3, kManualZoom, kZoomControlGroup}) {
        surface.setVisible(id, false);
    }
    UpdateCropOffsets(record);
    applyWindowSize(record, surface);
    UpdateCropOffsets(record);
    for (const Row& row : kStandard) {
        apply(row, record.m_CropWidth, record.m_CropHeight, row.y, surface);
    }
    surface.invalidate();
}

// Zero selects the Law Enforcement arrangement; every other value, negative ones included, falls
// to Standard.
void ApplyLayout(settings::SettingsRecord& record, ControlSurface& surface) {
    if (record.m_Interface == 0) {
        LayoutLawEnforcement(record, surface);
    } else {
        LayoutStandard(record, surface);
    }
}

}  // namespace korvane::app
