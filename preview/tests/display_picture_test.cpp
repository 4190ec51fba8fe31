// The paint plans for every rotation and crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "preview/display_picture.h"
#include "preview/tests/refusing_memory.h"

namespace korvane::preview {
namespace {

// The orientations by their stored codes.
constexpr int kUpright = 0;
constexpr int kTurnedClockwise = 1;
constexpr int kTurnedCounterClockwise = 2;
settings::Orientation orientationOf(int code) {
    return settings::Orientation::fromCode(code);
}

// Where a point of the picture (pixel corners, y down from the top of the picture) lands in the
// window under `plan`, whose map starts from stored-row coordinates.
geometry::PointF windowOf(const PaintPlan& plan, double x, double y) {
    return plan.toWindow.map({x, camera::kLiveHeight - y});
}

class PaintGeometry : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(picture.CreateFrameBuffer(), 1); }
    DisplayPicture picture;
};

TEST(DisplayPictureBuffer, CreatesTheDisplayFrameOnce) {
    DisplayPicture picture;
    EXPECT_EQ(picture.bits(), nullptr);
    RefusingMemory memory;
    memory.refuse = true;
    EXPECT_EQ(picture.CreateFrameBuffer(memory), 0);
    EXPECT_EQ(picture.bits(), nullptr);
    EXPECT_EQ(picture.m_BitmapInfo, DisplayFrameHeader());

    memory.refuse = false;
    EXPECT_EQ(picture.CreateFrameBuffer(memory), 1);
    std::uint8_t* const bits = picture.bits();
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(picture.m_Picture.byteCount(), camera::kLivePictureBytes);
    // Frames are read where the window paints from: the memory never moves.
    EXPECT_EQ(picture.CreateFrameBuffer(memory), 1);
    EXPECT_EQ(picture.bits(), bits);
    EXPECT_EQ(memory.requests, 2);
}

TEST(DisplayPictureBuffer, WithoutABufferNothingIsPainted) {
    DisplayPicture picture;
    EXPECT_FALSE(picture.planPaint(true, {8, 6, 624, 468}, orientationOf(kUpright)).draw);
}

struct CornerCase {
    const char* name;
    int rotation;
    CropRect crop;
    geometry::Rect source;  // in stored-row coordinates
    // Window positions of the source's top-left, top-right and bottom-left corners in picture
    // coordinates, and of its bottom-right corner.
    geometry::PointF topLeft, topRight, bottomLeft, bottomRight;
};

class PaintCorners : public PaintGeometry, public ::testing::WithParamInterface<CornerCase> {};

TEST_P(PaintCorners, SourceCornersLandOnTheirWindowPoints) {
    const CornerCase& c = GetParam();
    const PaintPlan plan = picture.planPaint(true, c.crop, orientationOf(c.rotation));
    ASSERT_TRUE(plan.draw);
    EXPECT_EQ(plan.source, c.source);

    // The source rectangle in picture coordinates, as the crop names it.
    const bool turned = c.rotation != kUpright;
    const double x0 = turned ? c.crop.top : c.crop.left;
    const double y0 = turned ? c.crop.left : c.crop.top;
    const double x1 = x0 + (turned ? c.crop.height : c.crop.width);
    const double y1 = y0 + (turned ? c.crop.width : c.crop.height);
    const struct {
        geometry::PointF picture, window;
    } corners[] = {
        {{x0, y0}, c.topLeft},
        {{x1, y0}, c.topRight},
        {{x0, y1}, c.bottomLeft},
        {{x1, y1}, c.bottomRight},
    };
    for (const auto& corner : corners) {
        const geometry::PointF w = windowOf(plan, corner.picture.x, corner.picture.y);
        EXPECT_NEAR(w.x, corner.window.x, 1e-9) << corner.picture.x << "," << corner.picture.y;
        EXPECT_NEAR(w.y, corner.window.y, 1e-9) << corner.picture.x << "," << corner.picture.y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, PaintCorners,
    ::testing::Values(
        // The whole frame 1:1.
        CornerCase{"UprightWholeFrame",
                   kUpright,
                   {0, 0, 640, 480},
                   {0, 0, 640, 480},
                   {0, 0},
                   {640, 0},
                   {0, 480},
                   {640, 480}},
        // "No Cropping": 624 × 468 at (8, 6), still 1:1 at the window's origin.
        CornerCase{"UprightNoCropping",
                   kUpright,
                   {8, 6, 624, 468},
                   {8, 6, 624, 468},
                   {0, 0},
                   {624, 0},
                   {0, 468},
                   {624, 468}},
        // The centre 384 columns.
        CornerCase{"UprightCentreColumns",
                   kUpright,
                   {128, 0, 384, 480},
                   {128, 0, 384, 480},
                   {0, 0},
                   {384, 0},
                   {0, 480},
                   {384, 480}},
        // "90": the frame's top edge runs down the window's right edge.
        CornerCase{"ClockwiseFull",
                   kTurnedClockwise,
                   {0, 20, 480, 600},
                   {20, 0, 600, 480},
                   {480, 0},
                   {480, 600},
                   {0, 0},
                   {0, 600}},
        // "270": the frame's top edge runs up the window's left edge.
        CornerCase{"CounterClockwiseFull",
                   kTurnedCounterClockwise,
                   {0, 20, 480, 600},
                   {20, 0, 600, 480},
                   {0, 600},
                   {0, 0},
                   {480, 600},
                   {480, 0}},
        // "1/1" while turned: 468 × 468 at (6, 86), stretched to 480 × 600.
        CornerCase{"ClockwiseSquare",
                   kTurnedClockwise,
                   {6, 86, 468, 468},
                   {86, 6, 468, 468},
                   {480, 0},
                   {480, 600},
                   {0, 0},
                   {0, 600}},
        CornerCase{"CounterClockwiseSquare",
                   kTurnedCounterClockwise,
                   {6, 86, 468, 468},
                   {86, 6, 468, 468},
                   {0, 600},
                   {0, 0},
                   {480, 600},
                   {480, 0}},
        // An off-centre crop: the source's stored rows are counted from the bottom.
        CornerCase{"UprightOffCentre",
                   kUpright,
                   {10, 20, 100, 50},
                   {10, 410, 100, 50},
                   {0, 0},
                   {100, 0},
                   {0, 50},
                   {100, 50}}),
    [](const ::testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.name); });

TEST_F(PaintGeometry, NothingIsDrawnWhenThereIsNothingToShow) {
    struct Case {
        const char* why;
        bool previewOn;
        int rotation;
        CropRect crop;
    };
    const Case cases[] = {
        {"preview off", false, kUpright, {0, 0, 640, 480}},
        {"preview off, turned", false, kTurnedClockwise, {0, 20, 480, 600}},
        {"unknown rotation 3", true, 3, {0, 0, 640, 480}},
        {"negative rotation", true, -1, {0, 0, 640, 480}},
        {"zero width", true, kUpright, {0, 0, 0, 480}},
        {"negative height", true, kUpright, {0, 0, 640, -5}},
        {"zero width, turned", true, kTurnedClockwise, {0, 20, 0, 600}},
        {"zero height, turned", true, kTurnedCounterClockwise, {0, 20, 480, 0}},
        {"right of the frame", true, kUpright, {640, 0, 100, 100}},
        {"below the frame, turned", true, kTurnedClockwise, {480, 0, 100, 100}},
        {"far out, no overflow", true, kUpright, {2147483000, 2147483000, 2147483000, 2147483000}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(picture.planPaint(c.previewOn, c.crop, orientationOf(c.rotation)).draw)
            << c.why;
    }
}

TEST_F(PaintGeometry, ACropReachingOutsideTheFrameDrawsOnlyTheFramePart) {
    // Upright, 700 × 500 centred: the frame lands 1:1 where the crop puts it.
    PaintPlan plan = picture.planPaint(true, {-30, -10, 700, 500}, orientationOf(kUpright));
    ASSERT_TRUE(plan.draw);
    EXPECT_EQ(plan.source, (geometry::Rect{0, 0, 640, 480}));
    geometry::PointF w = windowOf(plan, 0, 0);
    EXPECT_DOUBLE_EQ(w.x, 30);
    EXPECT_DOUBLE_EQ(w.y, 10);

    // Turned with a crop height of 700: the scale stays that of the whole crop (600 / 700).
    plan = picture.planPaint(true, {0, -30, 480, 700}, orientationOf(kTurnedClockwise));
    ASSERT_TRUE(plan.draw);
    EXPECT_EQ(plan.source, (geometry::Rect{0, 0, 640, 480}));
    w = windowOf(plan, 0, 0);  // the frame's top-left corner, 30 source pixels into the crop
    EXPECT_NEAR(w.x, 480, 1e-9);
    EXPECT_NEAR(w.y, 30.0 * 600 / 700, 1e-9);
    w = windowOf(plan, 640, 0);
    EXPECT_NEAR(w.y, 670.0 * 600 / 700, 1e-9);
}

TEST(DisplayWindowSize, IsTheFrameUprightAndTallWhenTurned) {
    EXPECT_EQ(DisplayWindowSize(orientationOf(0)), (geometry::Size{640, 480}));
    EXPECT_EQ(DisplayWindowSize(orientationOf(1)), (geometry::Size{480, 600}));
    EXPECT_EQ(DisplayWindowSize(orientationOf(2)), (geometry::Size{480, 600}));
    EXPECT_EQ(DisplayWindowSize(orientationOf(3)), (geometry::Size{480, 600}));
}

// The picture's plan shows the same window area as the stored-frame plan: its source rectangle's
// corners land where the plan puts the same frame points, and a turned picture is only scaled.
TEST_F(PaintGeometry, ThePicturePlanMapsTheSameCornersInTheTurnedPicture) {
    struct Case {
        int rotation;
        CropRect crop;
    };
    const Case cases[] = {{kUpright, {8, 6, 624, 468}},
                          {kUpright, {600, 400, 100, 100}},
                          {kTurnedClockwise, {6, 86, 468, 468}},
                          {kTurnedClockwise, {-10, 30, 480, 640}},
                          {kTurnedCounterClockwise, {0, 20, 480, 600}},
                          {kTurnedCounterClockwise, {10, 20, 300, 400}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "rotation " << c.rotation << " crop " << c.crop.left << "," << c.crop.top);
        const settings::Orientation o = orientationOf(c.rotation);
        const PaintPlan plan = picture.planPaint(true, c.crop, o);
        ASSERT_TRUE(plan.draw);
        const PicturePlan turned = pictureRectPlan(plan, pictureTurn(o));
        ASSERT_TRUE(turned.draw);
        EXPECT_EQ(turned.toWindow.m12, 0);
        EXPECT_EQ(turned.toWindow.m21, 0);
        EXPECT_GT(turned.toWindow.m11, 0);
        EXPECT_GT(turned.toWindow.m22, 0);
        // The window rectangle each plan covers.
        const geometry::Rect& s = plan.source;
        const geometry::PointF a = plan.toWindow.map({double(s.x), double(s.y)});
        const geometry::PointF b =
            plan.toWindow.map({double(s.x + s.width), double(s.y + s.height)});
        const geometry::Rect& t = turned.source;
        const geometry::PointF c0 = turned.toWindow.map({double(t.x), double(t.y)});
        const geometry::PointF c1 =
            turned.toWindow.map({double(t.x + t.width), double(t.y + t.height)});
        EXPECT_DOUBLE_EQ(std::min(a.x, b.x), c0.x);
        EXPECT_DOUBLE_EQ(std::min(a.y, b.y), c0.y);
        EXPECT_DOUBLE_EQ(std::max(a.x, b.x), c1.x);
        EXPECT_DOUBLE_EQ(std::max(a.y, b.y), c1.y);
        EXPECT_EQ(static_cast<long long>(t.width) * t.height,
                  static_cast<long long>(s.width) * s.height);
    }
}

// The 24-bit frame is made from the picture only when asked, in memory made at the first ask,
// and is the frame that was laid into the picture, whichever way the picture is turned.
TEST(DisplayPictureFrame, IsMadeOnDemandFromThePictureInAnyTurn) {
    DisplayPicture picture;
    EXPECT_EQ(picture.liveFrame(), nullptr);  // no picture yet
    RefusingMemory memory;
    ASSERT_EQ(picture.CreateFrameBuffer(memory), 1);
    EXPECT_EQ(memory.requests, 1);  // the picture alone
    FrameBuffer frame;
    ASSERT_TRUE(frame.create(DisplayFrameHeader()));
    for (std::size_t i = 0; i < frame.byteCount(); ++i) {
        frame.bits()[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    }
    memory.refuse = true;
    ASSERT_TRUE(picture.showFrame(frame, PictureTurn::kClockwise));
    EXPECT_EQ(picture.liveFrame(), nullptr);  // no memory for it: nothing
    memory.refuse = false;
    for (const PictureTurn turn :
         {PictureTurn::kClockwise, PictureTurn::kUpright, PictureTurn::kCounterClockwise}) {
        ASSERT_TRUE(picture.turnTo(turn));
        EXPECT_EQ(picture.m_Picture.turn(), turn);
        const FrameBuffer* live = picture.liveFrame();
        ASSERT_NE(live, nullptr);
        EXPECT_TRUE(std::equal(frame.bits(), frame.bits() + frame.byteCount(), live->bits()));
    }
    EXPECT_EQ(memory.requests, 3);  // the picture, the refused frame, the frame: kept since
    EXPECT_EQ(picture.m_BitmapInfo, DisplayFrameHeader());
}

}  // namespace
}  // namespace korvane::preview
