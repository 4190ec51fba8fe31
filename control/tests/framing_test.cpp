// The framing for every crop preset, turned and not, with offsets; frame points in the window.
#include "control/framing.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace korvane::control {
namespace {

// A shown picture with its orientation's stored code.
ShownPicture shown(int left, int top, int width, int height, int code) {
    return {left, top, width, height, settings::Orientation::fromCode(code)};
}

// The picture as the Crop page leaves it: the crop centred in the frame as turned.
ShownPicture centredCrop(int width, int height, int rotation) {
    const int frameWidth = rotation == 0 ? 640 : 480;
    const int frameHeight = rotation == 0 ? 480 : 640;
    return {(frameWidth - width) / 2, (frameHeight - height) / 2, width, height,
            settings::Orientation::fromCode(rotation)};
}

struct GuideCase {
    const char* preset;
    int width, height, rotation;
    int xOffset, yOffset;
    // Expected, in display-window pixels.
    double centreX, eyeTop, eyeBottom, widthLeast, widthMost;
};

void PrintTo(const GuideCase& c, std::ostream* os) {
    *os << c.preset << " " << c.width << "x" << c.height << " rotation " << c.rotation
        << " offsets " << c.xOffset << "," << c.yOffset;
}

class Guide : public ::testing::TestWithParam<GuideCase> {};

TEST_P(Guide, FollowsTheCropTheTurnAndTheOffsets) {
    const GuideCase c = GetParam();
    const auto f = framingFor(centredCrop(c.width, c.height, c.rotation), c.xOffset, c.yOffset);
    ASSERT_TRUE(f.has_value());
    EXPECT_DOUBLE_EQ(f->centreX, c.centreX);
    EXPECT_NEAR(f->eyeLineTop, c.eyeTop, 1e-9);
    EXPECT_NEAR(f->eyeLineBottom, c.eyeBottom, 1e-9);
    EXPECT_DOUBLE_EQ(f->target.x, c.centreX);
    EXPECT_NEAR(f->target.y, (c.eyeTop + c.eyeBottom) / 2, 1e-9);
    EXPECT_NEAR(f->headWidthLeast, c.widthLeast, 1e-9);
    EXPECT_NEAR(f->headWidthMost, c.widthMost, 1e-9);
    EXPECT_NEAR(f->headWidthAim, (c.widthLeast + c.widthMost) / 2, 1e-9);
    EXPECT_TRUE(f->widthInBand(c.widthLeast + 1e-6));
    EXPECT_TRUE(f->widthInBand(c.widthMost - 1e-6));
    EXPECT_FALSE(f->widthInBand(c.widthLeast - 0.5));
    EXPECT_FALSE(f->widthInBand(c.widthMost + 0.5));
}

// Each crop preset upright, the turned pictures (always 480 × 600 in the window, whatever the
// crop), and the offsets moving the centre line right and the eye line up. The centre is half
// the width truncated, as for a double click.
INSTANTIATE_TEST_SUITE_P(
    CropPresets, Guide,
    ::testing::Values(
        GuideCase{"no cropping", 624, 468, 0, 0, 0, 312, 187.2, 210.6, 280.8, 343.2},
        GuideCase{"4/5", 376, 468, 0, 0, 0, 188, 187.2, 210.6, 169.2, 206.8},
        GuideCase{"3/4", 356, 475, 0, 0, 0, 178, 190.0, 213.75, 160.2, 195.8},
        GuideCase{"2/3", 312, 468, 0, 0, 0, 156, 187.2, 210.6, 140.4, 171.6},
        GuideCase{"1/1", 468, 468, 0, 0, 0, 234, 187.2, 210.6, 210.6, 257.4},
        GuideCase{"custom odd", 385, 301, 0, 0, 0, 192, 120.4, 135.45, 173.25, 211.75},
        GuideCase{"1/1 offsets", 468, 468, 0, 15, 20, 249, 167.2, 190.6, 210.6, 257.4},
        GuideCase{"3/4 offsets", 356, 475, 0, -12, -9, 166, 199.0, 222.75, 160.2, 195.8},
        GuideCase{"90 standard", 480, 600, 1, 0, 0, 240, 240, 270, 216, 264},
        GuideCase{"90 law enforcement", 468, 624, 1, 0, 0, 240, 240, 270, 216, 264},
        GuideCase{"270 standard", 480, 600, 2, 0, 0, 240, 240, 270, 216, 264},
        GuideCase{"270 1/1", 468, 468, 2, 0, 0, 240, 240, 270, 216, 264},
        GuideCase{"90 offsets", 480, 600, 1, -30, 25, 210, 215, 245, 216, 264}));

TEST(Guide, NothingWhenThePreviewShowsNothing) {
    EXPECT_FALSE(framingFor(shown(8, 6, 0, 468, 0), 0, 0).has_value());
    EXPECT_FALSE(framingFor(shown(8, 6, 624, 0, 0), 0, 0).has_value());
    EXPECT_FALSE(framingFor(shown(8, 6, 624, -4, 0), 0, 0).has_value());
    EXPECT_FALSE(framingFor(shown(8, 6, 624, 468, 3), 0, 0).has_value());
    EXPECT_FALSE(framingFor(shown(8, 6, 624, 468, -1), 0, 0).has_value());
}

// Stored offsets are any 32-bit numbers: the lines land far outside the picture, exactly, with
// no overflow on the way (the sanitizer build checks the arithmetic).
TEST(Guide, ExtremeStoredOffsetsAreExact) {
    for (const int offset : {INT_MAX, INT_MIN}) {
        const auto f = framingFor(shown(8, 6, 624, 468, 0), offset, offset);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->centreX, 312.0 + static_cast<double>(offset));
        EXPECT_EQ(f->target.x, f->centreX);
        EXPECT_LT(f->eyeLineTop, f->eyeLineBottom);
    }
}

struct PointCase {
    const char* what;
    ShownPicture picture;
    geometry::PointF turned;  // in the frame as turned
    geometry::PointF window;
};

void PrintTo(const PointCase& c, std::ostream* os) {
    *os << c.what;
}

class WindowPoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(WindowPoint, IsWhereThePreviewPaintsIt) {
    const PointCase c = GetParam();
    const geometry::PointF w = c.picture.toWindow(c.turned);
    EXPECT_NEAR(w.x, c.window.x, 1e-9);
    EXPECT_NEAR(w.y, c.window.y, 1e-9);
}

// Upright the crop is shown 1:1 from its corner. Turned, the crop (480 × 600 in the turned
// frame) fills the window; a smaller crop is stretched to it. The frame's middle stays in the
// window's middle for a centred crop.
INSTANTIATE_TEST_SUITE_P(
    Crops, WindowPoint,
    ::testing::Values(
        PointCase{"upright corner", shown(8, 6, 624, 468, 0), {8, 6}, {0, 0}},
        PointCase{"upright point", shown(142, 2, 356, 475, 0), {300, 100}, {158, 98}},
        PointCase{"clockwise corner", shown(0, 20, 480, 600, 1), {0, 20}, {0, 0}},
        PointCase{"clockwise middle", shown(0, 20, 480, 600, 1), {240, 320}, {240, 300}},
        PointCase{"clockwise stretched", shown(6, 8, 468, 624, 1), {6, 8}, {0, 0}},
        PointCase{
            "clockwise stretched far corner", shown(6, 8, 468, 624, 1), {474, 632}, {480, 600}},
        PointCase{"counter-clockwise corner", shown(0, 20, 480, 600, 2), {0, 20}, {0, 0}},
        PointCase{"counter-clockwise point", shown(0, 20, 480, 600, 2), {100, 500}, {100, 480}},
        PointCase{
            "counter-clockwise stretched", shown(6, 86, 468, 468, 2), {240, 320}, {240, 300}}));

}  // namespace
}  // namespace korvane::control
