// The main window as an operator meets it: what loading the settings shows, the window's size,
// the right mouse button and the About box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QImage>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/layout.h"
#include "app/tests/station_fixture.h"
#include "camera/camera_properties.h"
#include "control/control_ids.h"
#include "platform/clock.h"
#include "platform/qt/qt_notice.h"

// Sizes as "W x H" in failure messages.
inline void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << " x " << size.height();
}

namespace korvane::app {
namespace {

using namespace control::ids;
using testing::Station;

std::string brightnessCaption(CTRENSILDlg& dialog) {
    return static_cast<QGroupBox*>(dialog.control(kBrightnessGroup))->title().toStdString();
}

struct FlashCase {
    std::uint32_t stored;
    const char* caption;
    const char* distance;
};

TEST_F(Station, TheBrightnessGroupNamesTheStoredFlashChoice) {
    // 5 is out of range and loads as 1. With the flash on, the readout shows the distance of the
    // stored flash iris level (17) on this camera (type 4).
    const FlashCase cases[] = {
        {0, "Live Brightness", "NA"},
        {1, "Flash Brightness", " 2.75 Feet "},
        {5, "Flash Brightness", " 2.75 Feet "},
    };
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(c.stored);
        makeDialog();
        storeDword("FlashCapture", c.stored);
        start();
        EXPECT_EQ(brightnessCaption(*dialog), c.caption);
        EXPECT_EQ(dialog->state().m_SubjectDistance, c.distance);
        dialog->OnClose();
    }
}

// A frame whose every pixel names its own place in the picture: blue and green the low bytes of
// x and y, red their high bits (x in the low nibble, y in the high one).
void fillCoordinateFrame(preview::DisplayPicture& picture) {
    preview::FrameBuffer frame;
    ASSERT_TRUE(frame.create(preview::DisplayFrameHeader()));
    for (int y = 0; y < camera::kLiveHeight; ++y) {
        std::uint8_t* row = frame.pictureRow(y);
        for (int x = 0; x < camera::kLiveWidth; ++x) {
            row[3 * x + 0] = static_cast<std::uint8_t>(x & 0xFF);
            row[3 * x + 1] = static_cast<std::uint8_t>(y & 0xFF);
            row[3 * x + 2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
        }
    }
    ASSERT_TRUE(picture.showFrame(frame, PictureTurn::kUpright));
}

QPoint pictureCoordinates(QRgb pixel) {
    return {qBlue(pixel) | ((qRed(pixel) & 0x0F) << 8), qGreen(pixel) | ((qRed(pixel) >> 4) << 8)};
}

struct TurnCase {
    std::uint32_t rotation;
    // The picture pixel a window pixel (x, y) shows, for the default turned crop 480 × 600
    // (centred in the turned frame: 20 rows of the frame's width cut at either end).
    QPoint (*source)(int x, int y);
};

TEST_F(Station, AStoredRotationTurnsTheLivePictureAndFillsTheWindow) {
    const TurnCase cases[] = {
        // Clockwise: the frame's top edge runs down the window's right edge.
        {1, [](int x, int y) { return QPoint(20 + y, camera::kLiveHeight - 1 - x); }},
        // Counter-clockwise: the frame's top edge runs up the window's left edge.
        {2, [](int x, int y) { return QPoint(619 - y, x); }},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.rotation);
        makeDialog();
        storeDword("RotationAngle", c.rotation);
        start();
        auto* window = showLivePicture();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->size(), QSize(480, 600));
        fillCoordinateFrame(dialog->displayPicture());
        const QImage shown = window->grab().toImage();
        ASSERT_EQ(shown.size(), QSize(480, 600));
        int wrong = 0;
        QString first;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QPoint seen = pictureCoordinates(shown.pixel(x, y));
                const QPoint want = c.source(x, y);
                if ((seen - want).manhattanLength() > 1) {
                    if (wrong++ == 0) {
                        first = QStringLiteral("window (%1, %2) shows (%3, %4), not (%5, %6)")
                                    .arg(x)
                                    .arg(y)
                                    .arg(seen.x())
                                    .arg(seen.y())
                                    .arg(want.x())
                                    .arg(want.y());
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << first.toStdString();
        dialog->OnClose();
    }
}

// A damaged stored rotation turns nothing and the live picture paints nothing, in the turned
// window; the first still repairs the setting to upright, and from then on the live picture
// paints upright, as the one orientation setting says.
TEST_F(Station, AnUnknownStoredRotationPaintsNothingUntilAStillRepairsIt) {
    storeDword("RotationAngle", 3);
    storeDword("Save File Type", 0);
    storeDword("PreviewCapture", 0);
    start();
    auto* window = showLivePicture();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(480, 600));
    const auto plan = [this] {
        const preview::PreviewLoop& loop = dialog->previewLoop();
        return dialog->displayPicture().planPaint(true, loop.cropRect(), loop.orientation());
    };
    EXPECT_FALSE(plan().draw);

    ASSERT_TRUE(dialog->hostCommand(kCapture));
    EXPECT_EQ(dialog->settings().m_RotationAngle, settings::Orientation::upright());
    const preview::PaintPlan after = plan();
    ASSERT_TRUE(after.draw);
    EXPECT_EQ(after.toWindow.m11, 1);
    EXPECT_EQ(after.toWindow.m22, -1);
    dialog->OnClose();
}

// With a crop smaller than the live frame the picture window covers only the crop: beside and
// below it the main window shows its own background and controls (the top of "&CAPTURE", which
// starts a pixel below the crop, takes clicks there), not what was painted there before.
TEST_F(Station, BesideASmallerCropTheMainWindowShowsThrough) {
    start();
    auto* window = showLivePicture();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->size(), QSize(640, 480));
    EXPECT_EQ(dialog->childAt(300, 200), window);
    EXPECT_EQ(dialog->childAt(300, 472), dialog->control(kCapture));
    EXPECT_EQ(dialog->childAt(632, 200), nullptr) << "the strip beside the crop";
    const QImage shown = dialog->grab().toImage();
    const QColor ground = dialog->palette().color(QPalette::Window);
    for (const QPoint p : {QPoint(625, 10), QPoint(627, 200), QPoint(626, 400)}) {
        EXPECT_EQ(shown.pixelColor(p), ground) << p.x() << ", " << p.y();
    }
    dialog->OnClose();
}

// Waits up to twenty seconds, events running, until `done` holds (a virtual display on a busy
// machine can be slow to map and frame a window).
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        QTest::qWait(20);
    }
    return done();
}

// The layouts give the window's outer size, frame included. Under a window manager (the
// with_window_manager.sh run) the frame is the manager's; on the offscreen platform it is the
// platform's own small frame.
TEST_F(Station, TheFramedWindowHasTheOuterSizeOfTheCrop) {
    start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 20000));
    const auto frame = [this] { return dialog->frameGeometry().size() - dialog->size(); };
    const bool managed = qEnvironmentVariableIsSet("KORVANE_TEST_WM");
    waitFor([&] { return !frame().isNull(); });
    if (frame().isNull()) {
        ASSERT_FALSE(managed) << "the window manager drew no frame";
        GTEST_SKIP() << "this platform adds no frame";
    }
    // Standard layout, default crop 624 x 468.
    const QSize outer(754, 528);
    waitFor([&] { return dialog->frameGeometry().size() == outer; });
    EXPECT_EQ(dialog->frameGeometry().size(), outer)
        << "frame " << frame().width() << " x " << frame().height();
    // A crop of another size: the next layout keeps the rule.
    dialog->settings().m_CropWidth = 500;
    dialog->settings().m_CropHeight = 400;
    ApplyLayout(dialog->settings(), dialog->surface());
    const QSize smaller(630, 493);
    waitFor([&] { return dialog->frameGeometry().size() == smaller; });
    EXPECT_EQ(dialog->frameGeometry().size(), smaller);
    // Only the layout sizes the window: a resize from elsewhere (a frame dragged, maximise)
    // leaves it as it is.
    dialog->resize(dialog->size() + QSize(150, 170));
    QTest::qWait(100);
    EXPECT_EQ(dialog->frameGeometry().size(), smaller);
}

// What opened while `act` ran: the popup menu or the modal window that came up, closed again at
// once (both run their own event loop, which would otherwise keep the test waiting).
struct Opened {
    bool menu = false;
    QString modalTitle;
};

Opened whatOpens(const std::function<void()>& act) {
    Opened opened;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened.menu = true;
            popup->close();
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened.modalTitle = modal->windowTitle();
            modal->close();
        }
    });
    watcher.start(10);
    act();
    QTest::qWait(100);
    return opened;
}

TEST_F(Station, ARightClickOverTheWindowOpensNoMenu) {
    start();
    dialog->previewLoop().PreviewTick();  // makes the display window
    QWidget* live = displayWindow();
    ASSERT_NE(live, nullptr);
    for (QWidget* target : {live, dialog->control(kHome), dialog->control(kCapture),
                            static_cast<QWidget*>(dialog.get())}) {
        SCOPED_TRACE(target->objectName().toStdString());
        const std::size_t before = commands().size();
        const Opened opened = whatOpens([&] {
            QTest::mouseClick(target, Qt::RightButton);
            QContextMenuEvent menuKey(QContextMenuEvent::Mouse, QPoint(5, 5),
                                      target->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(target, &menuKey);
        });
        EXPECT_FALSE(opened.menu);
        EXPECT_TRUE(opened.modalTitle.isEmpty()) << opened.modalTitle.toStdString();
        const std::vector<std::int64_t> after = commands();
        const std::vector<std::int64_t> sent(after.begin() + static_cast<std::ptrdiff_t>(before),
                                             after.end());
        if (target == dialog->control(kHome)) {
            // The right press on Home is its own: it stores the head's position.
            EXPECT_EQ(sent, (std::vector<std::int64_t>{156, 155}));
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
}

TEST_F(Station, F1OpensTheAboutBox) {
    start();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    const Opened opened = whatOpens([&] { QTest::keyClick(dialog.get(), Qt::Key_F1); });
    EXPECT_EQ(opened.modalTitle.toStdString(), "About  Korvane");
    EXPECT_FALSE(opened.menu);
    EXPECT_FALSE(dialog->closed());
}

// A player that records the tones asked of it, as an audio output that plays them.
class RecordingPlayer final : public platform::TonePlayer {
  public:
    bool play(unsigned hz, unsigned ms) override {
        played.emplace_back(hz, ms);
        return true;
    }
    std::vector<std::pair<unsigned, unsigned>> played;
};

// The station's own notices (message boxes and tones through Qt): the failed ready check's tone
// is asked at its pitch and length, and its length passes before the box and the next request.
TEST_F(Station, TheStartUpToneHasItsPitchAndLength) {
    platform::QtNotice qtNotice;
    RecordingPlayer player;
    qtNotice.setTonePlayer(&player);
    platform::Clock* previous = platform::setSystemClock(&clock);
    StationServices own{clock, qtNotice, *key, host, services->defaults, services->screen};
    dialog.reset();
    dialog = std::make_unique<CTRENSILDlg>(own);
    qtNotice.setParent(dialog.get());
    module.readyOnQuery = control::testing::ScriptedModule::kNever;
    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->accept();
        }
    });
    closer.start(10);
    const int code = dialog->OnInitDialog();
    closer.stop();
    platform::setSystemClock(previous);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(player.played, (std::vector<std::pair<unsigned, unsigned>>{{200, 500}}));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Error 101 in Init_Camera")});
    // The last ready answer is read, then the tone's 500 ms, then the autofocus query.
    const auto& e = log->entries();
    const auto query = std::find_if(e.begin(), e.end(), [](const auto& x) {
        return x.op == "write" && x.reg == 7u && x.value == 170;
    });
    ASSERT_NE(query, e.end());
    ASSERT_NE(query, e.begin());
    EXPECT_DOUBLE_EQ(query->tMs - std::prev(query)->tMs, 500.0);
    dialog.reset();
}

}  // namespace
}  // namespace korvane::app
