// The display window's paint on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "camera/tests/link_fixture.h"
#include "platform/notice.h"
#include "preview/display_copy.h"
#include "preview/display_window.h"
#include "preview/tests/preview_fakes.h"
#include "preview/tests/preview_in_window.h"
#include "settings/settings_store.h"
#include "testsupport/offscreen_qt.h"

namespace korvane::preview {
namespace {

// One QApplication for the whole program, on the offscreen platform so that no display is
// needed and pixels are painted by Qt's own raster engine.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("preview_widget_tests"));

// A colour no frame pixel below has (red 0xFF): where the window drew nothing.
constexpr QRgb kUntouched = qRgb(0xFF, 0x00, 0xFF);

// A frame whose every pixel names its own position: blue and green the low bytes of x and y,
// red their high bits (x in the low nibble, y in the high one).
void fillCoordinateFrame(FrameBuffer& buffer) {
    for (int y = 0; y < camera::kLiveHeight; ++y) {
        std::uint8_t* row = buffer.pictureRow(y);
        for (int x = 0; x < camera::kLiveWidth; ++x) {
            row[3 * x + 0] = static_cast<std::uint8_t>(x & 0xFF);
            row[3 * x + 1] = static_cast<std::uint8_t>(y & 0xFF);
            row[3 * x + 2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
        }
    }
}

struct FramePoint {
    int x;
    int y;
};

// The frame pixel a window pixel shows, or nothing where the window drew nothing.
std::optional<FramePoint> shownFramePoint(const QImage& image, int wx, int wy) {
    const QRgb c = image.pixel(wx, wy);
    if (c == kUntouched) {
        return std::nullopt;
    }
    return FramePoint{qBlue(c) | ((qRed(c) & 0x0F) << 8), qGreen(c) | ((qRed(c) >> 4) << 8)};
}

// The orientations by their stored codes.
constexpr int kTurnedClockwise = 1;
constexpr int kTurnedCounterClockwise = 2;

class FakeSource final : public DisplaySource {
  public:
    bool previewOn() const override { return on; }
    CropRect cropRect() const override { return crop; }
    settings::Orientation orientation() const override { return turn; }
    std::string_view notice() const override { return text; }
    bool on = true;
    CropRect crop{0, 0, 640, 480};
    settings::Orientation turn;
    std::string text;
};

class RecordingMouse final : public DisplayMouseListener {
  public:
    void leftButtonDown(geometry::Point p) override { events.push_back("down " + str(p)); }
    void leftButtonUp(geometry::Point p) override { events.push_back("up " + str(p)); }
    void leftButtonDoubleClick(geometry::Point p) override { events.push_back("double " + str(p)); }
    static std::string str(geometry::Point p) {
        return std::to_string(p.x) + "," + std::to_string(p.y);
    }
    std::vector<std::string> events;
};

class DisplayWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(picture.CreateFrameBuffer(), 1);
        ASSERT_TRUE(frame.create(DisplayFrameHeader()));
        fillCoordinateFrame(frame);
        ASSERT_TRUE(picture.showFrame(frame, PictureTurn::kUpright));
    }

    // What the window paints at `size`, over a surface of kUntouched.
    QImage paintAt(QSize size) {
        window.resize(size);
        QImage image(size, QImage::Format_RGB32);
        image.fill(kUntouched);
        window.render(&image, QPoint(), QRegion(), QWidget::RenderFlags(QWidget::DrawChildren));
        return image;
    }

    // Every window pixel shows the frame pixel `expected` names (nothing drawn where it gives
    // nothing), within `tolerance` pixels on each axis. Returns the number of mismatches.
    template <class Expected>
    int mismatches(const QImage& image, Expected expected, int tolerance = 0) {
        int bad = 0;
        for (int wy = 0; wy < image.height(); ++wy) {
            for (int wx = 0; wx < image.width(); ++wx) {
                const std::optional<FramePoint> want = expected(wx, wy);
                const std::optional<FramePoint> got = shownFramePoint(image, wx, wy);
                const bool ok = want.has_value() == got.has_value() &&
                                (!want || (std::abs(want->x - got->x) <= tolerance &&
                                           std::abs(want->y - got->y) <= tolerance));
                if (!ok && ++bad <= 5) {
                    ADD_FAILURE() << "window pixel " << wx << "," << wy << " shows "
                                  << (got ? std::to_string(got->x) + "," + std::to_string(got->y)
                                          : std::string("nothing"))
                                  << ", expected "
                                  << (want ? std::to_string(want->x) + "," + std::to_string(want->y)
                                           : std::string("nothing"));
                }
            }
        }
        return bad;
    }

    FrameBuffer frame;  // the 24-bit frame the picture shows
    DisplayPicture picture;
    FakeSource source;
    CDisplayWindow window{picture, source, nullptr};
};

TEST_F(DisplayWindowTest, UprightWholeFrameIsShownOneToOne) {
    source.crop = {0, 0, 640, 480};
    const QImage image = paintAt({640, 480});
    EXPECT_EQ(mismatches(image,
                         [](int wx, int wy) {
                             return std::optional(FramePoint{wx, wy});
                         }),
              0);
}

TEST_F(DisplayWindowTest, UprightCropIsCopiedToTheWindowOrigin) {
    struct Case {
        CropRect crop;
        QSize window;
    };
    const Case cases[] = {
        {{128, 0, 384, 480}, {384, 480}},  // the centre 384 columns, window sized to the crop
        {{8, 6, 624, 468}, {640, 480}},    // start-up: "No Cropping" in the 640 × 480 window
        {{10, 20, 100, 50}, {120, 60}},    // a small crop off the centre
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.crop.width << "x" << c.crop.height << " at "
                                          << c.crop.left << "," << c.crop.top);
        source.crop = c.crop;
        const QImage image = paintAt(c.window);
        EXPECT_EQ(mismatches(image,
                             [&](int wx, int wy) -> std::optional<FramePoint> {
                                 if (wx >= c.crop.width || wy >= c.crop.height) {
                                     return std::nullopt;
                                 }
                                 return FramePoint{c.crop.left + wx, c.crop.top + wy};
                             }),
                  0);
    }
}

TEST_F(DisplayWindowTest, TurnedClockwiseShowsTheTopEdgeDownTheRightEdge) {
    // "90" with "No Cropping": 480 × 600 at (0, 20), shown without scaling.
    source.turn = settings::Orientation::fromCode(kTurnedClockwise);
    source.crop = {0, 20, 480, 600};
    const QImage image = paintAt({480, 600});
    EXPECT_EQ(mismatches(image,
                         [](int wx, int wy) {
                             return std::optional(FramePoint{20 + wy, 479 - wx});
                         }),
              0);
    // The frame's top-left pixel at the window's top-right corner, its top-right pixel at the
    // bottom-right corner.
    ASSERT_TRUE(shownFramePoint(image, 479, 0));
    EXPECT_EQ(shownFramePoint(image, 479, 0)->x, 20);
    EXPECT_EQ(shownFramePoint(image, 479, 0)->y, 0);
    EXPECT_EQ(shownFramePoint(image, 479, 599)->x, 619);
    EXPECT_EQ(shownFramePoint(image, 479, 599)->y, 0);
}

TEST_F(DisplayWindowTest, TurnedCounterClockwiseShowsTheTopEdgeUpTheLeftEdge) {
    source.turn = settings::Orientation::fromCode(kTurnedCounterClockwise);
    source.crop = {0, 20, 480, 600};
    const QImage image = paintAt({480, 600});
    EXPECT_EQ(mismatches(image,
                         [](int wx, int wy) {
                             return std::optional(FramePoint{20 + 599 - wy, wx});
                         }),
              0);
    ASSERT_TRUE(shownFramePoint(image, 0, 599));
    EXPECT_EQ(shownFramePoint(image, 0, 599)->x, 20);
    EXPECT_EQ(shownFramePoint(image, 0, 599)->y, 0);
    EXPECT_EQ(shownFramePoint(image, 0, 0)->x, 619);
    EXPECT_EQ(shownFramePoint(image, 0, 0)->y, 0);
}

TEST_F(DisplayWindowTest, TurnedCropsAreStretchedToFillTheTallWindow) {
    // "1/1" while turned: 468 × 468 at (6, 86), the frame's 468 × 468 block at x 86, y 6.
    for (const int rotation : {kTurnedClockwise, kTurnedCounterClockwise}) {
        SCOPED_TRACE(rotation);
        source.turn = settings::Orientation::fromCode(rotation);
        source.crop = {6, 86, 468, 468};
        const QImage image = paintAt({480, 600});
        const double sx = 468.0 / 600.0;  // source pixels per window pixel down the window
        const double sy = 468.0 / 480.0;  // and across it
        EXPECT_EQ(
            mismatches(
                image,
                [&](int wx, int wy) {
                    // The frame point under the window pixel's centre.
                    const double down = (wy + 0.5) * sx;
                    const double across = (wx + 0.5) * sy;
                    const double fx = rotation == kTurnedClockwise ? 86 + down : 86 + 468 - down;
                    const double fy = rotation == kTurnedClockwise ? 6 + 468 - across : 6 + across;
                    return std::optional(FramePoint{static_cast<int>(std::floor(fx)),
                                                    static_cast<int>(std::floor(fy))});
                },
                1),
            0);
    }
}

TEST_F(DisplayWindowTest, NothingIsPaintedWhileThePreviewIsOff) {
    source.on = false;
    for (int rotation : {0, 1, 2}) {
        source.turn = settings::Orientation::fromCode(rotation);
        source.crop = rotation == 0 ? CropRect{0, 0, 640, 480} : CropRect{0, 20, 480, 600};
        const QImage image = paintAt(rotation == 0 ? QSize(640, 480) : QSize(480, 600));
        EXPECT_EQ(mismatches(image, [](int, int) { return std::optional<FramePoint>(); }), 0)
            << "rotation " << rotation;
    }
    // An unknown rotation draws nothing either.
    source.on = true;
    source.turn = settings::Orientation::fromCode(3);
    EXPECT_EQ(mismatches(paintAt({640, 480}), [](int, int) { return std::optional<FramePoint>(); }),
              0);
}

TEST_F(DisplayWindowTest, ANoticeReplacesTheWholePictureOnADarkGround) {
    source.text = PreviewLoop::kCameraAwayText;
    for (int rotation : {0, 1}) {
        source.turn = settings::Orientation::fromCode(rotation);
        source.crop = rotation == 0 ? CropRect{0, 0, 640, 480} : CropRect{0, 20, 480, 600};
        const QImage image = paintAt(rotation == 0 ? QSize(640, 480) : QSize(480, 600));
        // No pixel of the frame is left and the whole window is painted: the dark ground, and
        // the text (with its smoothed edges) only in the middle.
        int text = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                ASSERT_NE(c, kUntouched) << "pixel " << x << "," << y << " not painted";
                if (c != qRgb(0x20, 0x20, 0x20)) {
                    ++text;
                    ASSERT_TRUE(x > image.width() / 8 && x < image.width() * 7 / 8 &&
                                y > image.height() / 3 && y < image.height() * 2 / 3)
                        << "pixel " << x << "," << y << " is neither ground nor notice";
                }
            }
        }
        EXPECT_GT(text, 50) << "rotation " << rotation << ": no text";
    }
    // Without the notice the picture is back.
    source.text.clear();
    source.turn = settings::Orientation::fromCode(0);
    source.crop = {0, 0, 640, 480};
    EXPECT_EQ(mismatches(paintAt({640, 480}),
                         [](int wx, int wy) {
                             return std::optional(FramePoint{wx, wy});
                         }),
              0);
}

TEST_F(DisplayWindowTest, PaintsStraightFromTheFrameBufferMemory) {
    source.crop = {0, 0, 640, 480};
    (void)paintAt({640, 480});
    // A new frame written into the picture's memory shows at the next paint without any call.
    std::uint8_t* top = picture.bits();  // 32-bit pixels, rows top-down
    top[0] = 0x11;                       // blue
    top[1] = 0x22;                       // green
    top[2] = 0x33;                       // red
    std::uint8_t* bottom = picture.bits() + std::size_t{479} * 640 * 4;
    bottom[4 * 639 + 2] = 0x44;
    const QImage image = paintAt({640, 480});
    EXPECT_EQ(image.pixel(0, 0), qRgb(0x33, 0x22, 0x11));
    EXPECT_EQ(qRed(image.pixel(639, 479)), 0x44);
}

// What the display window painted before the preview decoded into the 32-bit picture: the 24-bit
// bottom-up frame converted to an upright 32-bit copy, then copied 1:1 upright or drawn through
// the plan's turn and scale.
QImage paintedFromTheFrame(const DisplayPicture& picture, const FrameBuffer& frame,
                           const DisplaySource& source, QSize size) {
    QImage out(size, QImage::Format_RGB32);
    out.fill(kUntouched);
    const PaintPlan plan =
        picture.planPaint(source.previewOn(), source.cropRect(), source.orientation());
    if (!plan.draw) {
        return out;
    }
    const int h = frame.height();
    QImage copy(frame.width(), h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        copyRowBgr24ToXrgb32Portable(frame.pictureRow(y), copy.scanLine(y), frame.width());
    }
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const AffineMap& m = plan.toWindow;
    const geometry::Rect& s = plan.source;
    if (m.m11 == 1 && m.m12 == 0 && m.m21 == 0 && m.m22 == -1) {
        const int top = h - s.y - s.height;
        painter.drawImage(QPointF(s.x, top) + QPointF(m.dx, m.dy - h), copy,
                          QRectF(s.x, top, s.width, s.height));
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setTransform(
            QTransform(m.m11, m.m12, -m.m21, -m.m22, m.dx + m.m21 * h, m.dy + m.m22 * h), true);
        const QRectF rect(s.x, h - s.y - s.height, s.width, s.height);
        painter.drawImage(rect, copy, rect);
    }
    return out;
}

struct ShownCase {
    int rotation;
    CropRect crop;
    QSize window;
};

// Every pixel the window paints is the pixel it painted from the 24-bit frame, for upright and
// turned pictures, crops shown 1:1, scaled up, scaled down and partly outside the frame, and for
// a picture that was read in another turn than the one painted.
TEST_F(DisplayWindowTest, ThePictureShownIsTheOneShownFromTheTwentyFourBitFrame) {
    std::mt19937 rng(3);
    for (std::size_t i = 0; i < frame.byteCount(); ++i) {
        frame.bits()[i] = static_cast<std::uint8_t>(rng());
    }
    const ShownCase cases[] = {
        {0, {0, 0, 640, 480}, {640, 480}},     {0, {8, 6, 624, 468}, {640, 480}},
        {0, {128, 0, 384, 480}, {384, 480}},   {0, {10, 20, 100, 50}, {120, 60}},
        {0, {600, 400, 100, 100}, {100, 100}}, {1, {0, 20, 480, 600}, {480, 600}},
        {1, {6, 86, 468, 468}, {480, 600}},    {1, {0, 0, 480, 640}, {480, 600}},
        {1, {48, 80, 384, 480}, {480, 600}},   {1, {10, 20, 300, 400}, {480, 600}},
        {1, {0, 0, 123, 457}, {480, 600}},     {1, {-10, 30, 480, 640}, {480, 600}},
        {2, {0, 20, 480, 600}, {480, 600}},    {2, {6, 86, 468, 468}, {480, 600}},
        {2, {0, 0, 480, 640}, {480, 600}},     {2, {48, 80, 384, 480}, {480, 600}},
        {2, {10, 20, 300, 400}, {480, 600}},   {2, {0, 0, 123, 457}, {480, 600}},
        {2, {20, -15, 400, 700}, {480, 600}},
    };
    for (const PictureTurn readAs :
         {PictureTurn::kUpright, PictureTurn::kClockwise, PictureTurn::kCounterClockwise}) {
        for (const ShownCase& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "read as " << static_cast<int>(readAs) << ", rotation " << c.rotation
                         << ", crop " << c.crop.width << "x" << c.crop.height << " at "
                         << c.crop.left << "," << c.crop.top);
            ASSERT_TRUE(picture.showFrame(frame, readAs));
            source.turn = settings::Orientation::fromCode(c.rotation);
            source.crop = c.crop;
            const QImage want = paintedFromTheFrame(picture, frame, source, c.window);
            QImage got(c.window, QImage::Format_RGB32);
            got.fill(kUntouched);
            {
                QPainter painter(&got);
                window.paintPicture(painter);
            }
            EXPECT_TRUE(got == want);
            EXPECT_EQ(picture.m_Picture.turn(), pictureTurn(source.turn));
        }
    }
}

TEST_F(DisplayWindowTest, LeftButtonInputGoesToTheListener) {
    RecordingMouse mouse;
    window.resize(640, 480);
    window.show();
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(10, 20));
    EXPECT_EQ(mouse.events.size(), 0u);  // no listener yet: ignored

    window.setMouseListener(&mouse);
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(10, 20));
    EXPECT_EQ(mouse.events, (std::vector<std::string>{"down 10,20", "up 10,20"}));

    mouse.events.clear();
    QTest::mouseClick(&window, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseMove(&window, QPoint(30, 40));
    EXPECT_TRUE(mouse.events.empty());

    QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_NE(std::find(mouse.events.begin(), mouse.events.end(), "double 300,200"),
              mouse.events.end());
    window.hide();
}

// The Qt glue around the preview loop: the window maker, the timer and a real frame from the
// simulated camera painted on the offscreen platform.
class PreviewOnScreen : public korvane::testing::LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        openCamera();
        ASSERT_EQ(Set_CameraProperty(10, 75, 4), 0);
        startStream(2, true);
    }
};

TEST_F(PreviewOnScreen, TheWindowShowsTheFrameTheTickRead) {
    PreviewInWindow preview;
    PreviewLoop& loop = preview.loop;
    DisplayPicture& picture = preview.picture;
    CDisplayWindow* window = preview.start();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &preview.mainWindow);
    EXPECT_EQ(window->geometry(), QRect(0, 0, 640, 480));
    EXPECT_EQ(window->objectName(), "ChildPreviewWindow");
    EXPECT_EQ(window->property("controlId").toInt(), 76);

    loop.PreviewTick();
    ASSERT_EQ(entries("frame").size(), 1u);
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(kUntouched);
    window->render(&image, QPoint(), QRegion(), QWidget::RenderFlags(QWidget::DrawChildren));
    int bad = 0;
    const FrameBuffer* live = picture.liveFrame();
    ASSERT_NE(live, nullptr);
    for (int wy = 0; wy < 480; ++wy) {
        const std::uint8_t* row = live->pictureRow(wy + 6);
        for (int wx = 0; wx < 640; ++wx) {
            const QRgb shown = image.pixel(wx, wy);
            const QRgb want = wx < 624 && wy < 468 ? qRgb(row[3 * (wx + 8) + 2],
                                                          row[3 * (wx + 8) + 1], row[3 * (wx + 8)])
                                                   : kUntouched;
            bad += shown != want;
        }
    }
    EXPECT_EQ(bad, 0);

    // Stopped: a paint leaves the surface as it was.
    loop.StopPreview();
    image.fill(kUntouched);
    window->render(&image, QPoint(), QRegion(), QWidget::RenderFlags(QWidget::DrawChildren));
    EXPECT_EQ(image.pixel(100, 100), kUntouched);
}

// An upright paint decodes the crop of the frame read last straight into the surface it paints
// on; it shows exactly what the copy from the live picture shows: on a surface of the window's
// size, at an offset in a larger one, for crops whole, centred, narrow, odd and partly outside the
// frame, on surfaces without alpha and with it (the X11 backing store's form). A paint of part of
// the crop, or of a turned picture, copies instead, with the same result.
TEST_F(PreviewOnScreen, DrawingStraightIntoTheSurfaceShowsWhatTheCopyShows) {
    PreviewInWindow preview;
    PreviewLoop& loop = preview.loop;
    settings::SettingsRecord& settings = preview.settings;
    QWidget& mainWindow = preview.mainWindow;
    CDisplayWindow* window = preview.start();
    ASSERT_NE(window, nullptr);
    loop.PreviewTick();
    ASSERT_TRUE(preview.picture.frameHeld());

    struct Case {
        int rotation;
        CropRect crop;
        QPoint offset;     // where the window's origin lies on the surface
        QRect painted;     // the part of the window painted; empty: all of it
        bool intoSurface;  // the paint decodes into the surface
    };
    const Case cases[] = {
        {0, {0, 0, 640, 480}, {0, 0}, {}, true},
        {0, {8, 6, 624, 468}, {0, 0}, {}, true},
        {0, {8, 6, 624, 468}, {17, 9}, {}, true},
        {0, {128, 0, 384, 480}, {3, 0}, {}, true},
        {0, {3, 5, 101, 51}, {0, 1}, {}, true},
        {0, {600, 400, 100, 100}, {0, 0}, {}, true},
        {0, {8, 6, 624, 468}, {0, 0}, {0, 0, 300, 200}, false},
        {1, {6, 86, 468, 468}, {0, 0}, {}, false},
        {2, {0, 0, 480, 640}, {5, 5}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "rotation " << c.rotation << ", crop " << c.crop.width << "x"
                     << c.crop.height << " at " << c.crop.left << "," << c.crop.top << ", offset "
                     << c.offset.x() << "," << c.offset.y());
        settings.m_RotationAngle = settings::Orientation::fromCode(c.rotation);
        settings.m_CropLeft = c.crop.left;
        settings.m_CropTop = c.crop.top;
        settings.m_CropWidth = c.crop.width;
        settings.m_CropHeight = c.crop.height;
        const QSize windowSize = c.rotation == 0 ? QSize(640, 480) : QSize(480, 600);
        window->resize(windowSize);
        const QRegion region = c.painted.isEmpty() ? QRegion() : QRegion(c.painted);
        for (const QImage::Format format :
             {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            QImage shown[2];
            for (const bool into : {false, true}) {
                window->setDrawIntoSurface(into);
                QImage& image = shown[into ? 1 : 0];
                image = QImage(windowSize + QSize(40, 30), format);
                image.fill(kUntouched);
                window->render(&image, c.offset, region,
                               QWidget::RenderFlags(QWidget::DrawChildren));
                EXPECT_EQ(window->lastPaintDrewIntoSurface(), into && c.intoSurface);
            }
            EXPECT_TRUE(shown[0] == shown[1]) << "surface format " << format;
            EXPECT_NE(shown[1].pixel(c.offset + QPoint(1, 1)), kUntouched);
        }
    }

    // The window system's own surface (the offscreen platform's backing store): the repaint a
    // tick makes decodes into it, at the window's place in the main window.
    settings.m_RotationAngle = settings::Orientation::fromCode(0);
    settings.m_CropLeft = 8;
    settings.m_CropTop = 6;
    settings.m_CropWidth = 624;
    settings.m_CropHeight = 468;
    window->resize(640, 480);
    window->move(30, 20);
    window->setDrawIntoSurface(true);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    loop.PreviewTick();
    EXPECT_TRUE(window->lastPaintDrewIntoSurface());
    const QImage onScreen = mainWindow.screen()->grabWindow(mainWindow.winId()).toImage();
    window->setDrawIntoSurface(false);
    QImage copied(640, 480, QImage::Format_RGB32);
    copied.fill(kUntouched);
    window->render(&copied, QPoint(), QRegion(), QWidget::RenderFlags(QWidget::DrawChildren));
    EXPECT_TRUE(onScreen.copy(30, 20, 624, 468).convertToFormat(QImage::Format_RGB32) ==
                copied.copy(0, 0, 624, 468));
    mainWindow.hide();
}

TEST(QtPreviewTimerTest, RunsTheTickUntilStopped) {
    int ticks = 0;
    QtPreviewTimer timer([&] { ++ticks; });
    timer.start(kFirstTickMs);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 20);
    QElapsedTimer waited;
    waited.start();
    while (ticks < 2 && waited.elapsed() < 10000) {
        QTest::qWait(10);
    }
    EXPECT_GE(ticks, 2);
    timer.start(kTickMs);
    EXPECT_EQ(timer.interval(), 25);
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    const int stoppedAt = ticks;
    QTest::qWait(60);  // more than two periods
    EXPECT_EQ(ticks, stoppedAt);
}

}  // namespace
}  // namespace korvane::preview
