// The G and F keys and their host ids in the main window, against the simulated head in process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/tests/station_fixture.h"
#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "camera/tests/link_fixture.h"
#include "control/control_ids.h"
#include "control/face_finder.h"
#include "platform/registry_file.h"
#include "sim/camera_head.h"
#include "testsupport/offscreen_qt.h"

namespace korvane::app {
namespace {

using namespace control::ids;
using std::chrono::milliseconds;

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("app_face_keys_test"));

// The station against the simulated camera with its moving head, in this process, on a virtual
// clock, with its settings in a temporary file; started and showing the live picture.
class FaceKeysStation : public testing::StationWith<platform::RecordingNotice> {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();  // the camera is the moving head's, made by makeStation
        makeStation(sim::Config{});
    }

    void TearDown() override {
        dialog.reset();
        if (device) {
            device->setControlModule(nullptr);
        }
        StationWith::TearDown();
    }

    void makeStation(const sim::Config& config) {
        dialog.reset();
        if (device) {
            device->setControlModule(nullptr);  // the device tells its module of the close
        }
        head.reset();
        makeCamera(config);
        head = std::make_unique<sim::CameraHead>(clock, device->config(), device->faults());
        device->setControlModule(head.get());
        makeDialog();
        ASSERT_EQ(dialog->OnInitDialog(), 0);
        showLivePicture();
        ASSERT_TRUE(dialog->previewLoop().previewOn());
        log->clear();
        notice.entries.clear();
    }

    // Puts the head at a pan, tilt and zoom position and lets it get there.
    void placeHead(int pan, int tilt, int zoom) {
        std::uint16_t a = static_cast<std::uint16_t>(static_cast<std::int16_t>(pan));
        std::uint16_t b = static_cast<std::uint16_t>(static_cast<std::int16_t>(tilt));
        head->command(160, a, b);
        a = static_cast<std::uint16_t>(zoom);
        head->command(157, a, b);
        clock.advance(std::chrono::seconds(5));
        dialog->previewLoop().PreviewTick();
        log->clear();
    }

    preview::CDisplayWindow& window() {
        auto* w = displayWindow();
        EXPECT_NE(w, nullptr);
        return *w;
    }

    // What the display window shows now.
    QImage shown() {
        QImage image(window().size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        window().paintPicture(painter);
        return image;
    }

    // A real key press, sent where the keyboard focus is (a push button of the window), from
    // which it reaches the window.
    void press(Qt::Key key) { QTest::keyClick(dialog->control(kCapture), key); }

    std::unique_ptr<sim::CameraHead> head;
};

TEST_F(FaceKeysStation, TheIdsLieOutsideTheWindowsOwnAndAreInTheTable) {
    EXPECT_TRUE(dialog->commands().contains(kCmdFramingGuide));
    EXPECT_TRUE(dialog->commands().contains(kCmdCentreFace));
    for (const int id : {kCmdFramingGuide, kCmdCentreFace}) {
        EXPECT_EQ(dialog->control(id), nullptr) << id;
        EXPECT_TRUE(id > kPreset3 && id > kManualZoom && id > kCmdNothing1054) << id;
    }
}

// G, then the host's id, show and hide the guide over the live picture; the choice is saved.
TEST_F(FaceKeysStation, GShowsAndHidesTheGuideAndTheChoiceIsKept) {
    ASSERT_EQ(dialog->settings().m_FramingGuide, 0);
    const QImage plain = shown();

    press(Qt::Key_G);
    EXPECT_EQ(dialog->settings().m_FramingGuide, 1);
    const QImage guided = shown();
    EXPECT_NE(plain, guided);
    // The eye-line band crosses the picture at 42.5 % of its height from the top.
    const int bandY = static_cast<int>(468 * 0.425);
    int tinted = 0;
    for (int x = 0; x < 624; x += 4) {
        tinted += plain.pixel(x, bandY) != guided.pixel(x, bandY);
    }
    EXPECT_GT(tinted, 624 / 4 * 9 / 10);
    EXPECT_TRUE(commands().empty());

    EXPECT_TRUE(dialog->hostCommand(kCmdFramingGuide));
    EXPECT_EQ(dialog->settings().m_FramingGuide, 0);
    EXPECT_EQ(shown(), plain);

    press(Qt::Key_G);
    dialog->OnClose();
    std::ifstream in(dir / "Korvane.reg");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"FramingGuide\"=dword:00000001"), std::string::npos);
}

// With the guide on, the live picture is checked against the portrait rules at most once a second
// while frames are painted, and the verdict shows in the picture's top-right corner; with the
// guide off nothing is checked.
TEST_F(FaceKeysStation, TheGuideChecksTheLivePictureOnceASecond) {
    shown();
    EXPECT_FALSE(dialog->faceKeys().liveQuality().has_value());
    const QImage plain = shown();
    press(Qt::Key_G);
    const QImage guided = shown();
    ASSERT_TRUE(dialog->faceKeys().liveQuality().has_value());
    const quality::Assessment first = *dialog->faceKeys().liveQuality();
    // The subject at the widest zoom: one face, too small for a passport photo.
    EXPECT_EQ(first[quality::MeasureId::kFaceCount].value, 1);
    EXPECT_EQ(first[quality::MeasureId::kHeadHeight].verdict, quality::Verdict::kFail);
    EXPECT_EQ(first.width, 624);
    // The indicator: the corner's pixels change, the picture's middle does not beyond the guide.
    int changed = 0;
    for (int x = 624 - 60; x < 624; ++x) {
        changed += plain.pixel(x, 10) != guided.pixel(x, 10);
    }
    EXPECT_GT(changed, 20);
    // Zoomed in on the face, the next paint checks again (seconds have passed): a larger head.
    placeHead(0, 66, 6000);
    shown();
    const double framed =
        (*dialog->faceKeys().liveQuality())[quality::MeasureId::kHeadHeight].value;
    EXPECT_GT(framed, first[quality::MeasureId::kHeadHeight].value);
    // Zooming out again: within the second the check is not made again; after it, it is.
    std::uint16_t a = 0, b = 0;
    head->command(157, a, b);
    clock.advance(milliseconds(500));
    dialog->previewLoop().PreviewTick();
    shown();
    EXPECT_EQ((*dialog->faceKeys().liveQuality())[quality::MeasureId::kHeadHeight].value, framed);
    clock.advance(milliseconds(600));
    dialog->previewLoop().PreviewTick();
    shown();
    EXPECT_LT((*dialog->faceKeys().liveQuality())[quality::MeasureId::kHeadHeight].value, framed);
}

// Without a cascade file, the first F names it in a message box and the later ones say in the
// preview's corner that face finding is not available; the head is never moved.
TEST_F(FaceKeysStation, WithoutACascadeFSaysFaceFindingIsNotAvailable) {
    ASSERT_TRUE(dialog->faceKeys().useCascadeFiles("/nonexistent/face.xml",
                                                   control::defaultEyeCascadeFile()));
    const auto boxes = [this] {
        std::vector<std::string> texts;
        for (const auto& e : notice.entries) {
            if (e.kind == platform::RecordingNotice::Entry::Kind::MessageBox) {
                texts.push_back(e.text);
            }
        }
        return texts;
    };
    const QImage before = shown();
    press(Qt::Key_F);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("Face finding is not available"), std::string::npos) << boxes()[0];
    EXPECT_NE(boxes()[0].find("/nonexistent/face.xml"), std::string::npos) << boxes()[0];
    EXPECT_EQ(shown(), before);

    press(Qt::Key_F);
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_NE(shown(), before);  // the corner notice
    EXPECT_TRUE(commands().empty());
}

// From a head panned and tilted off the subject and zoomed out, one press of F frames the face:
// on the next frame the same detector finds the eyes within 12 pixels of the target and the
// face's width inside the band.
TEST_F(FaceKeysStation, FCentresTheFaceOnTheTarget) {
    for (const auto& [pan, tilt, zoom] :
         {std::tuple{260, -120, 0}, std::tuple{-180, 150, 2000}, std::tuple{60, 100, 7000}}) {
        SCOPED_TRACE(::testing::Message() << "from " << pan << "," << tilt << "," << zoom);
        placeHead(pan, tilt, zoom);
        press(Qt::Key_F);
        EXPECT_EQ(dialog->faceKeys().lastCentring().outcome, control::CentringOutcome::kMoved);

        std::vector<std::uint8_t> next(camera::kLiveFrameBytes);
        int length = 0;
        ASSERT_EQ(Read_CameraFrame(next.data(), camera::kLiveFrameBytes, &length), 0);
        control::FaceFinder finder;
        const auto face = finder.find(next.data(), 640, 480, camera::kLiveRowBytes);
        ASSERT_TRUE(face.has_value());
        const auto& s = dialog->settings();
        const control::ShownPicture shownPicture{s.m_CropLeft, s.m_CropTop, s.m_CropWidth,
                                                 s.m_CropHeight, s.m_RotationAngle};
        const auto framing =
            control::framingFor(shownPicture, s.m_XCenterOffset, s.m_YCenterOffset);
        ASSERT_TRUE(framing.has_value());
        const geometry::PointF eyes = shownPicture.toWindow({face->pointX, face->pointY});
        EXPECT_LE(std::hypot(eyes.x - framing->target.x, eyes.y - framing->target.y), 12.0);
        EXPECT_TRUE(framing->widthInBand(face->box.width)) << face->box.width;
    }
}

// The host's id does what the key does.
TEST_F(FaceKeysStation, TheHostsIdCentresTheFace) {
    placeHead(-200, 100, 0);
    EXPECT_TRUE(dialog->hostCommand(kCmdCentreFace));
    EXPECT_EQ(dialog->faceKeys().lastCentring().outcome, control::CentringOutcome::kMoved);
    const auto sent = commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), 159), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), 157), sent.end());
}

// No face in the picture: nothing is sent, and the preview's corner says so for a few seconds.
TEST_F(FaceKeysStation, WithoutAFaceTheCornerSaysSo) {
    placeHead(1200, 300, 0);
    const auto before = head->state();
    press(Qt::Key_F);
    EXPECT_EQ(dialog->faceKeys().lastCentring().outcome, control::CentringOutcome::kNoFace);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(head->state().pan, before.pan);
    EXPECT_EQ(head->state().tilt, before.tilt);
    EXPECT_TRUE(notice.entries.empty());

    // The frame read by F is the one shown; the notice lies over its top-left corner only.
    const QImage noticed = shown();
    int corner = 0;
    int elsewhere = 0;
    const QImage picture = [&] {
        clock.advance(milliseconds(3100));
        return shown();
    }();
    for (int y = 0; y < noticed.height(); y += 2) {
        for (int x = 0; x < noticed.width(); x += 2) {
            const bool differs = noticed.pixel(x, y) != picture.pixel(x, y);
            (x < 200 && y < 50 ? corner : elsewhere) += differs;
        }
    }
    EXPECT_GT(corner, 200);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(FaceKeysStation, BelowType4FOnlyBeeps) {
    sim::Config config;
    config.typeAnswer = 2;  // "PTZ Rev1"
    makeStation(config);
    ASSERT_EQ(dialog->state().m_CameraType, 1);
    placeHead(200, 0, 0);
    press(Qt::Key_F);
    EXPECT_TRUE(log->entries().empty());
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0].kind, platform::RecordingNotice::Entry::Kind::Beep);
}

// With the live picture stopped (a still under review, the station hidden) F does nothing.
TEST_F(FaceKeysStation, FActsOnlyOnTheLivePicture) {
    dialog->previewLoop().StopPreview();
    log->clear();
    press(Qt::Key_F);
    EXPECT_TRUE(log->entries().empty());
    EXPECT_TRUE(notice.entries.empty());
}

}  // namespace
}  // namespace korvane::app
