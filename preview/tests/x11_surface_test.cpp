// The display window's paint past Qt on a real X server (run on a virtual display): what the
// window shows there is what Qt would paint, and where the surface cannot be used, Qt paints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "camera/tests/link_fixture.h"
#include "preview/display_window.h"
#include "preview/tests/preview_in_window.h"
#include "testsupport/offscreen_qt.h"

namespace korvane::preview {
namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::PlatformQt<QApplication>("preview_x11_tests"));

// Text over the picture, in the window's font: the surface must paint it at the window's size.
class TextOverlay final : public DisplayOverlay {
  public:
    void paintOverlay(QPainter& painter) override {
        painter.fillRect(QRect(400, 10, 200, 24), QColor(0, 0, 0, 128));
        painter.drawText(QRect(400, 10, 200, 24), Qt::AlignCenter, "fail: Face too small");
    }
};

class X11Display : public korvane::testing::LinkFixture {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X server (run through with_window_manager.sh)";
        }
        LinkFixture::SetUp();
        openCamera();
        ASSERT_EQ(Set_CameraProperty(10, 75, 4), 0);
        startStream(2, true);
    }

    // What the X server shows of the main window.
    static QImage onScreen(QWidget& mainWindow) {
        QCoreApplication::processEvents();
        return mainWindow.screen()
            ->grabWindow(mainWindow.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(X11Display, ATickShowsPastQtWhatQtWouldPaint) {
    PreviewInWindow preview;
    PreviewLoop& loop = preview.loop;
    settings::SettingsRecord& settings = preview.settings;
    QWidget& mainWindow = preview.mainWindow;
    TextOverlay overlay;
    CDisplayWindow* window = preview.start(&overlay);
    ASSERT_NE(window, nullptr);
    window->move(20, 10);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));

    for (const int rotation : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "rotation " << rotation);
        settings.m_RotationAngle = settings::Orientation::fromCode(rotation);
        settings.m_CropWidth = rotation == 0 ? 624 : 468;
        settings.m_CropHeight = 468;
        settings.m_CropLeft = rotation == 0 ? 8 : 6;
        settings.m_CropTop = rotation == 0 ? 6 : 86;
        window->resize(rotation == 0 ? QSize(640, 480) : QSize(480, 600));
        loop.PreviewTick();
        ASSERT_TRUE(window->lastTickOnX11Surface());
        const QImage shown = onScreen(mainWindow);
        const QRect area = rotation == 0 ? QRect(0, 0, 624, 468) : QRect(0, 0, 480, 600);
        QImage painted(window->size(), QImage::Format_RGB32);
        painted.fill(Qt::magenta);
        window->render(&painted, QPoint(), QRegion(area),
                       QWidget::RenderFlags(QWidget::DrawChildren));
        EXPECT_TRUE(shown.copy(area.translated(20, 10)) == painted.copy(area));
    }
    mainWindow.hide();
}

// A widget over the display window: a put would paint over it, so the tick goes through Qt,
// which keeps it on top.
TEST_F(X11Display, AWidgetOverThePictureKeepsThePaintInQt) {
    PreviewInWindow preview;
    PreviewLoop& loop = preview.loop;
    QWidget& mainWindow = preview.mainWindow;
    CDisplayWindow* window = preview.start();
    ASSERT_NE(window, nullptr);
    QPushButton button("Save", &mainWindow);
    button.setGeometry(0, 400, 300, 25);
    button.raise();
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    loop.PreviewTick();
    EXPECT_FALSE(window->lastTickOnX11Surface());
    // The button as Qt paints the whole window, picture and button, is what the screen shows.
    const QImage shown = onScreen(mainWindow);
    const QImage qtPainted = mainWindow.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown.copy(button.geometry()) == qtPainted.copy(button.geometry()));

    button.hide();
    loop.PreviewTick();
    EXPECT_TRUE(window->lastTickOnX11Surface());
    mainWindow.hide();
}

// Qt's switch for X servers whose shared memory misbehaves keeps every paint in Qt.
TEST_F(X11Display, QtsSwitchAgainstSharedMemoryKeepsThePaintInQt) {
    qputenv("QT_XCB_NO_MITSHM", "1");
    PreviewInWindow preview;
    CDisplayWindow* window = preview.start();
    ASSERT_NE(window, nullptr);
    preview.mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview.mainWindow));
    preview.loop.PreviewTick();
    qunsetenv("QT_XCB_NO_MITSHM");
    EXPECT_FALSE(window->lastTickOnX11Surface());
    EXPECT_TRUE(preview.picture.frameHeld());
    preview.mainWindow.hide();
}

}  // namespace
}  // namespace korvane::preview
