// The layouts against a recording surface: positions, sizes, visibility and order.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "app/layout.h"
#include "control/control_ids.h"

namespace korvane::app {

using namespace control::ids;
namespace {

// Records the layout's calls and keeps the resulting state per control.
class RecordingSurface : public ControlSurface {
  public:
    // State of one control after the calls so far. The defaults describe a control that no call
    // has touched: at the origin, without a size, hidden, not raised. Reading `controls[id]`
    // creates such an entry.
    struct State {
        int x = 0, y = 0;
        std::optional<geometry::Size> size;
        bool visible = false;
        int raised = -1;  // order in which it was last raised
    };

    // A placement may come without a size, and then an earlier one stands. Placing also raises the
    // control, and a later placement overwrites its number with a higher one.
    void place(int id, int x, int y, std::optional<geometry::Size> size) override {
        State& s = controls[id];
        s.x = x;
        s.y = y;
        if (size) {
            s.size = size;
        }
        // The first control placed gets 0, so -1 stays free to mean "not raised".
        s.raised = raises++;
        calls.push_back(id);
    }
    // Unlike `place`, a move sets a size each time and leaves `raised` alone.
    void move(int id, int x, int y, geometry::Size size) override {
        State& s = controls[id];
        s.x = x;
        s.y = y;
        s.size = size;
        calls.push_back(id);
    }
    // Visibility is logged apart from `calls`, so `calls` can be empty although controls were
    // shown and hidden.
    void setVisible(int id, bool visible) override {
        controls[id].visible = visible;
        visibility.emplace_back(id, visible);
    }
    void setWindowOuterSize(geometry::Size size) override { window = size; }
    void invalidate() override { ++invalidations; }

    std::map<int, State> controls;
    std::vector<int> calls;
    std::vector<std::pair<int, bool>> visibility;
    std::optional<geometry::Size> window;
    int raises = 0;
    int invalidations = 0;
};

// `rotation` is a code for `Orientation::fromCode`, not an angle. The crop's left and top are not
// set here, because the tests read them back after `ApplyLayout` has written them.
settings::SettingsRecord record(int interface, int w, int h, int rotation) {
    settings::SettingsRecord r;
    r.m_Interface = interface;
    r.m_CropWidth = w;
    r.m_CropHeight = h;
    r.m_RotationAngle = settings::Orientation::fromCode(rotation);
    return r;
}

TEST(Layout, StandardWithTheDefaultCrop) {
    auto r = record(1, 624, 468, 0);
    RecordingSurface s;
    ApplyLayout(r, s);
    // The window is the crop plus 130 across and 60 down: 624 + 130 = 754 and 468 + 60 = 528.
    EXPECT_EQ(s.window, (geometry::Size{754, 528}));
    EXPECT_EQ(s.controls[kCapture].x, 0);
    EXPECT_EQ(s.controls[kCapture].y, 469);
    EXPECT_EQ(s.controls[kCapture].size, (geometry::Size{624, 25}));
    EXPECT_EQ(s.controls[kAdjust].x, 635);
    EXPECT_EQ(s.controls[kAdjust].y, 469);
    // The layout also writes to the record. 8 and 6 centre a crop of 624 x 468 in 640 x 480: (640
    // - 624) / 2 and (480 - 468) / 2.
    EXPECT_EQ(r.m_CropLeft, 8);
    EXPECT_EQ(r.m_CropTop, 6);
    for (int id : {kPanTiltGroup, kPanLeft, kPanRight, kTiltUp, kTiltDown, kZoomGroup, kZoomIn,
                   kZoomOut, kHome}) {
        EXPECT_TRUE(s.controls[id].visible) << id;
    }
    for (int id : {kPreset1, kPreset2, kPreset3, kManualZoom, kZoomControlGroup}) {
        EXPECT_FALSE(s.controls[id].visible) << id;
    }
    // The buttons keep their size when only placed.
    EXPECT_FALSE(s.controls[kPanLeft].size.has_value());
    // Across, the buttons follow the crop's right edge.
    EXPECT_EQ(s.controls[kPanLeft].x, 624 + 22);
    EXPECT_EQ(s.controls[kTiltDown].y, 89);
    EXPECT_EQ(s.invalidations, 1);
}

TEST(Layout, LawEnforcementWithTheTurnedDefaultCrop) {
    auto r = record(0, 468, 624, 1);
    RecordingSurface s;
    ApplyLayout(r, s);
    // Width and height have changed places but the margins have not: 468 + 130 = 598 and 624 + 60
    // = 684.
    EXPECT_EQ(s.window, (geometry::Size{598, 684}));
    EXPECT_EQ(s.controls[kZoomControlGroup].x, 483);
    EXPECT_EQ(s.controls[kZoomControlGroup].y, 75);
    EXPECT_EQ(s.controls[kPreviewYes].x, 494);
    EXPECT_EQ(s.controls[kPreviewYes].y, 512);
    EXPECT_EQ(s.controls[kCapture].y, 625);
    EXPECT_EQ(s.controls[kCapture].size, (geometry::Size{468, 25}));
    EXPECT_EQ(r.m_CropLeft, 6);
    EXPECT_EQ(r.m_CropTop, 8);
}

// Differs from the turned case in crop and rotation only, yet the column starts higher: the zoom
// group is at 35 here and at 75 there.
TEST(Layout, LawEnforcementUprightUsesTheUprightColumn) {
    auto r = record(0, 624, 468, 0);
    RecordingSurface s;
    ApplyLayout(r, s);
    EXPECT_EQ(s.controls[kZoomControlGroup].y, 35);
    EXPECT_EQ(s.controls[kPreviewNo].y, 425);
    EXPECT_EQ(s.controls[kZoomIn].x, 624 + 22);
    EXPECT_EQ(s.controls[kZoomIn].y, 135);
}

TEST(Layout, WindowHeightRule) {
    struct Case {
        int h, expected;
    };
    // From a crop height of 423 up the window is 60 higher than the crop, so 423 gives 483. Lower
    // crops get a fixed 493, which makes the window for 422 taller than the one for 423.
    for (const Case c : {Case{422, 493}, Case{423, 483}, Case{468, 528}, Case{100, 493}}) {
        EXPECT_EQ(windowSizeForCrop(300, c.h).height, c.expected) << c.h;
    }
}

TEST(Layout, SwitchingToLawEnforcementKeepsTheZoomButtons) {
    auto r = record(1, 624, 468, 0);
    RecordingSurface s;
    ApplyLayout(r, s);
    r.m_Interface = 0;
    // The second layout runs on the same surface, so whatever it does not touch keeps its state
    // from the first.
    ApplyLayout(r, s);
    for (int id : {kPanTiltGroup, kPanLeft, kPanRight, kTiltUp, kTiltDown, kZoomGroup}) {
        EXPECT_FALSE(s.controls[id].visible) << id;
    }
    EXPECT_TRUE(s.controls[kZoomIn].visible);
    EXPECT_TRUE(s.controls[kZoomOut].visible);
    EXPECT_EQ(s.controls[kZoomIn].y, 135);
}

TEST(Layout, LawEnforcementHidesThenShowsInOrder) {
    auto r = record(0, 624, 468, 0);
    RecordingSurface s;
    ApplyLayout(r, s);
    const std::vector<std::pair<int, bool>> expected = {
        {kPanTiltGroup, false}, {kPanLeft, false},   {kPanRight, false},        {kTiltUp, false},
        {kTiltDown, false},     {kZoomGroup, false}, {kPreset1, true},          {kPreset2, true},
        {kPreset3, true},       {kManualZoom, true}, {kZoomControlGroup, true},
    };
    // Must be an ASSERT: the next line reads 11 entries from the front and would run past the end
    // of a shorter list. That 11 is the length of `expected` and has to change with it.
    ASSERT_GE(s.visibility.size(), expected.size());
    EXPECT_EQ(std::vector(s.visibility.begin(), s.visibility.begin() + 11), expected);
}

TEST(Layout, RotationOutsideTheKnownOnesMovesNothing) {
    // With rotation code 5 the window size, the visibility and the repaint are still handled; only
    // the positions are skipped.
    auto r = record(0, 468, 624, 5);
    RecordingSurface s;
    ApplyLayout(r, s);
    EXPECT_TRUE(s.calls.empty());
    EXPECT_EQ(s.window, (geometry::Size{598, 684}));
    EXPECT_TRUE(s.controls[kPreset1].visible);
    EXPECT_FALSE(s.controls[kPanTiltGroup].visible);
    EXPECT_EQ(s.invalidations, 1);
}

TEST(Layout, ControlsAreArrangedInTableOrder) {
    auto r = record(1, 624, 468, 0);
    RecordingSurface s;
    ApplyLayout(r, s);
    const std::vector<int> standard = {kHome,
                                       kZoomGroup,
                                       kZoomIn,
                                       kZoomOut,
                                       kPanTiltGroup,
                                       kPanLeft,
                                       kPanRight,
                                       kTiltUp,
                                       kTiltDown,
                                       kBrightnessGroup,
                                       kIris,
                                       kDarker,
                                       kSubjectDistanceLabel,
                                       kSubjectDistance,
                                       kCapture,
                                       kUseFlashGroup,
                                       kFlashOff,
                                       kFlashOn,
                                       kAdjust,
                                       kPreviewCaptureGroup,
                                       kPreviewNo,
                                       kPreviewYes};
    // Compares the whole list, placed and moved controls alike, so a control that is missing,
    // added or arranged twice fails too.
    EXPECT_EQ(s.calls, standard);
    // Placed controls are raised in that order; moved ones are not.
    EXPECT_LT(s.controls[kHome].raised, s.controls[kAdjust].raised);
    // The group is in `calls` but was not raised, so it got there through `move`.
    EXPECT_EQ(s.controls[kUseFlashGroup].raised, -1);
}

}  // namespace
}  // namespace korvane::app
