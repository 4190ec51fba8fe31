// The framing guide's shapes and paint, the corner notice, the guide kept out of the frame buffer.
#include "preview/framing_guide.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdint>
#include <vector>

#include "preview/display_window.h"
#include "testsupport/offscreen_qt.h"

namespace korvane::preview {
namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("preview_guide_tests"));

control::ShownPicture centred(int width, int height, int rotation) {
    return {((rotation == 0 ? 640 : 480) - width) / 2, ((rotation == 0 ? 480 : 640) - height) / 2,
            width, height, settings::Orientation::fromCode(rotation)};
}

TEST(GuideShapes, LineBandAndHeadStripsOfTheFraming) {
    // "No Cropping" upright, the target 10 pixels right and 20 up.
    const auto f = control::framingFor(centred(624, 468, 0), 10, 20);
    ASSERT_TRUE(f.has_value());
    const GuideShapes g = guideShapes(*f);
    EXPECT_DOUBLE_EQ(g.lineTop.x, 322);
    EXPECT_DOUBLE_EQ(g.lineTop.y, 0);
    EXPECT_DOUBLE_EQ(g.lineBottom.x, 322);
    EXPECT_DOUBLE_EQ(g.lineBottom.y, 468);
    EXPECT_DOUBLE_EQ(g.eyeBand.x, 0);
    EXPECT_NEAR(g.eyeBand.y, 167.2, 1e-9);
    EXPECT_DOUBLE_EQ(g.eyeBand.width, 624);
    EXPECT_NEAR(g.eyeBand.height, 23.4, 1e-9);
    // A head 45 % of the width reaches the strips' inner edges, one 55 % their outer edges.
    EXPECT_NEAR(g.headLeft.x, 322 - 171.6, 1e-9);
    EXPECT_NEAR(g.headLeft.x + g.headLeft.width, 322 - 140.4, 1e-9);
    EXPECT_NEAR(g.headRight.x, 322 + 140.4, 1e-9);
    EXPECT_NEAR(g.headRight.x + g.headRight.width, 322 + 171.6, 1e-9);
    EXPECT_DOUBLE_EQ(g.headLeft.height, 468);

    // Turned: the guide covers the 480 × 600 window.
    const auto t = control::framingFor(centred(468, 624, 2), 0, 0);
    ASSERT_TRUE(t.has_value());
    const GuideShapes gt = guideShapes(*t);
    EXPECT_DOUBLE_EQ(gt.lineTop.x, 240);
    EXPECT_DOUBLE_EQ(gt.lineBottom.y, 600);
    EXPECT_DOUBLE_EQ(gt.eyeBand.width, 480);
    EXPECT_DOUBLE_EQ(gt.eyeBand.y, 240);
    EXPECT_DOUBLE_EQ(gt.eyeBand.height, 30);
}

// Where the face finder's points land in the window is where the display window paints those
// frame pixels: the framing's point map agrees with the paint's, upright and turned, for each
// crop preset.
TEST(GuideShapes, FramePointsLandWhereThePaintPutsThem) {
    DisplayPicture picture;
    ASSERT_EQ(picture.CreateFrameBuffer(), 1);
    struct Case {
        int width, height, rotation;
    };
    const Case cases[] = {{624, 468, 0}, {376, 468, 0}, {356, 475, 0}, {312, 468, 0},
                          {468, 468, 0}, {480, 600, 1}, {468, 624, 1}, {468, 468, 1},
                          {480, 600, 2}, {468, 624, 2}, {468, 468, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " rotation " << c.rotation);
        const control::ShownPicture shown = centred(c.width, c.height, c.rotation);
        const PaintPlan plan = picture.planPaint(
            true, {shown.cropLeft, shown.cropTop, shown.cropWidth, shown.cropHeight},
            shown.orientation);
        ASSERT_TRUE(plan.draw);
        for (const auto& [tx, ty] : {std::pair{0.0, 0.0}, std::pair{100.5, 37.25},
                                     std::pair{240.0, 320.0}, std::pair{479.0, 401.0}}) {
            // The turned picture's point in the upright frame, then in the frame's memory rows.
            double fx = tx, fy = ty;
            if (c.rotation == 1) {
                fx = ty;
                fy = 480 - tx;
            } else if (c.rotation == 2) {
                fx = 640 - ty;
                fy = tx;
            }
            const geometry::PointF painted = plan.toWindow.map({fx, 480 - fy});
            const geometry::PointF mapped = shown.toWindow({tx, ty});
            EXPECT_NEAR(mapped.x, painted.x, 1e-9) << tx << "," << ty;
            EXPECT_NEAR(mapped.y, painted.y, 1e-9) << tx << "," << ty;
        }
    }
}

// --- Painting ------------------------------------------------------------------------------

constexpr QRgb kGrey = qRgb(90, 90, 90);

TEST(GuidePaint, DrawsTheLineTheBandAndTheStripsOverThePicture) {
    const auto f = control::framingFor(centred(624, 468, 0), 0, 0);
    ASSERT_TRUE(f.has_value());
    QImage image(624, 468, QImage::Format_RGB32);
    image.fill(kGrey);
    {
        QPainter painter(&image);
        paintFramingGuide(painter, *f);
    }
    // The centre line (dashed: some of its pixels), the eye band and a head strip are tinted;
    // the picture away from them is left as it was.
    int lineHits = 0;
    for (int y = 0; y < 468; ++y) {
        lineHits += image.pixel(312, y) != kGrey;
    }
    EXPECT_GT(lineHits, 468 / 3);
    const QRgb band = image.pixel(60, 199);
    EXPECT_GT(qRed(band), 90);  // yellowish
    EXPECT_GT(qGreen(band), 90);
    EXPECT_LT(qBlue(band), 90);
    const QRgb strip = image.pixel(312 - 155, 50);
    EXPECT_LT(qRed(strip), 90);  // bluish green
    EXPECT_GT(qGreen(strip), 90);
    EXPECT_GT(qBlue(strip), 90);
    EXPECT_EQ(image.pixel(60, 50), kGrey);
    EXPECT_EQ(image.pixel(60, 400), kGrey);
    EXPECT_EQ(image.pixel(312 - 60, 300), kGrey);
}

// The guide is painted over the window's picture; the display frame buffer the picture comes
// from (and which a capture reads its still the same way) keeps every byte.
TEST(GuidePaint, NeverReachesTheFrameBuffer) {
    class Source final : public DisplaySource {
      public:
        bool previewOn() const override { return true; }
        CropRect cropRect() const override { return {8, 6, 624, 468}; }
        settings::Orientation orientation() const override { return {}; }
    } source;
    DisplayPicture picture;
    ASSERT_EQ(picture.CreateFrameBuffer(), 1);
    for (std::size_t i = 0; i < picture.m_Picture.byteCount(); ++i) {
        picture.bits()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const std::vector<std::uint8_t> before(picture.bits(),
                                           picture.bits() + picture.m_Picture.byteCount());
    CDisplayWindow window(picture, source, nullptr);
    window.resize(640, 480);
    QImage shown(640, 480, QImage::Format_RGB32);
    QImage guided(640, 480, QImage::Format_RGB32);
    {
        QPainter painter(&shown);
        window.paintPicture(painter);
    }
    {
        QPainter painter(&guided);
        window.paintPicture(painter);
        paintFramingGuide(painter, *control::framingFor(centred(624, 468, 0), 0, 0));
        paintCornerNotice(painter, "No face found");
    }
    EXPECT_NE(shown, guided);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), picture.bits()));
}

// The window's overlay is drawn over the live picture only: with the preview stopped (a still
// under review) the window paints nothing, and no guide either.
TEST(GuidePaint, TheOverlayFollowsTheLivePicture) {
    class Source final : public DisplaySource {
      public:
        bool previewOn() const override { return on; }
        CropRect cropRect() const override { return {8, 6, 624, 468}; }
        settings::Orientation orientation() const override { return {}; }
        bool on = true;
    } source;
    class Counting final : public DisplayOverlay {
      public:
        void paintOverlay(QPainter& painter) override {
            ++paints;
            painter.fillRect(0, 0, 10, 10, Qt::red);
        }
        int paints = 0;
    } overlay;
    DisplayPicture picture;
    ASSERT_EQ(picture.CreateFrameBuffer(), 1);
    CDisplayWindow window(picture, source, nullptr);
    window.setOverlay(&overlay);
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(kGrey);
    {
        QPainter painter(&image);
        window.paintPicture(painter);
    }
    EXPECT_EQ(overlay.paints, 1);
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));

    source.on = false;
    image.fill(kGrey);
    {
        QPainter painter(&image);
        window.paintPicture(painter);
    }
    EXPECT_EQ(overlay.paints, 1);
    EXPECT_EQ(image.pixel(5, 5), kGrey);
}

TEST(CornerNotice, ShowsItsTextForAFewSecondsInTheTopLeftCorner) {
    using std::chrono::milliseconds;
    CornerNotice notice;
    EXPECT_EQ(notice.text(milliseconds(0)), "");
    notice.show("No face found", milliseconds(1000));
    EXPECT_EQ(notice.text(milliseconds(1000)), "No face found");
    EXPECT_EQ(notice.text(milliseconds(3999)), "No face found");
    EXPECT_EQ(notice.text(milliseconds(4000)), "");
    notice.show("No face found", milliseconds(5000));
    notice.clear();
    EXPECT_EQ(notice.text(milliseconds(5001)), "");

    QImage image(624, 468, QImage::Format_RGB32);
    image.fill(kGrey);
    {
        QPainter painter(&image);
        paintCornerNotice(painter, "No face found");
    }
    int changedInCorner = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 160; ++x) {
            changedInCorner += image.pixel(x, y) != kGrey;
        }
    }
    EXPECT_GT(changedInCorner, 500);
    for (int y = 0; y < 468; y += 7) {
        for (int x = 0; x < 624; x += 7) {
            if (x >= 200 || y >= 60) {
                ASSERT_EQ(image.pixel(x, y), kGrey) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace korvane::preview
