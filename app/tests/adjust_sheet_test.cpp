// The settings sheet and auto positioning in the station's main window, through real clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/button_art.h"
#include "app/main_dialog.h"
#include "app/tests/station_fixture.h"
#include "control/control_ids.h"
#include "control/tests/module_fixture.h"
#include "platform/registry_file.h"
#include "sheet/ui/capture_type_page.h"
#include "sheet/ui/pass_dialog.h"
#include "testsupport/offscreen_qt.h"
#include "testsupport/temp_dir.h"

namespace korvane::app {
namespace {

using namespace control::ids;

// Drives the whole station through real clicks and keys and checks the settings, the window
// geometry and the commands written to the simulated camera. The fixture starts the station and
// makes one preview tick; the tests then open the sheet with the Adjust button, pick a page by its
// tab caption and click controls found by their numeric ids. The log is shared by the fixture and
// the tests, so a test clears it when it wants to see the commands of its next step alone. The
// last test compares the settings file written on closing with a stored one.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(
    new testsupport::OffscreenQt<QApplication>("app_sheet_test"));

// The station started against the simulated camera in this process, on a virtual clock, with
// the first preview tick made (so the display window exists).
class StationSheet : public testing::StationWith<platform::RecordingNotice> {
  protected:
    // The order matters: the base fixture sets up the head, start() brings up the station, and the
    // tick makes the display window. Clearing the log last keeps the startup traffic out of what
    // the tests read through commands().
    void SetUp() override {
        StationWith::SetUp();  // a "PTZ Rev 2" head (type answer 8)
        start();
        dialog->previewLoop().PreviewTick();
        log->clear();
    }

    // A null widget is reported and not clicked, but the assertion leaves only this helper; the
    // test itself goes on.
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    // Null until Adjust has opened the sheet, so tab() and pageControl() must not be called before
    // that.
    sheet::ui::CMyPropSheet* sheet() { return dialog->adjustSheet().sheet(); }

    // Finding a page also selects its tab, so its controls are showing when they are clicked. An
    // unknown caption fails the test and gives null, which pageControl() passes on.
    QWidget* tab(const char* caption) {
        for (int i = 0; i < sheet()->pageCount(); ++i) {
            if (sheet()->tabs()->tabText(i) == QLatin1String(caption)) {
                sheet()->tabs()->setCurrentIndex(i);
                return sheet()->page(i);
            }
        }
        ADD_FAILURE() << "no tab " << caption;
        return nullptr;
    }
    // The controls carry their id in decimal as object name, which is what the search goes by.
    QWidget* pageControl(const char* caption, int id) {
        QWidget* page = tab(caption);
        return page == nullptr ? nullptr : page->findChild<QWidget*>(QString::number(id));
    }

    QWidget* display() { return displayWindow(); }
};

TEST_F(StationSheet, AdjustOpensTheSheetWithFiveTabsBesideTheWindow) {
    click(dialog->control(kAdjust));
    ASSERT_NE(sheet(), nullptr);
    QStringList tabs;
    for (int i = 0; i < sheet()->pageCount(); ++i) {
        tabs << sheet()->tabs()->tabText(i);
    }
    EXPECT_EQ(tabs,
              (QStringList{"Flesh Tones", "Advanced", "Capture Type", "Crop", "Auto Position"}));
    // QRect::right() is the last column inside the rectangle, hence the + 1: a sheet at x = 0 and
    // 400 wide has right() 399 and touches a window whose left edge is 400.
    EXPECT_EQ(sheet()->frameGeometry().right() + 1, dialog->frameGeometry().left());
    EXPECT_TRUE(commands().empty()) << "Flesh Tones opens without a camera command";

    // A host's "&Adjust" brings the same sheet to the top.
    auto* open = sheet();
    EXPECT_TRUE(dialog->hostCommand(kAdjust));
    EXPECT_EQ(sheet(), open);
}

TEST_F(StationSheet, AStoredPasswordGatesTheSheet) {
    dialog->settings().m_PassWord = settings::hashPassword("Secret").value();
    // The wrong spelling comes first, since the sheet stays open once the right one has been
    // accepted. The two differ only in case, so this also shows that case counts.
    for (const char* typed : {"secret", "Secret"}) {
        // Queued before the click because the click does not return while the password box is up;
        // the box's own event loop runs this and types into it.
        QTimer::singleShot(0, [typed] {
            auto* pass = qobject_cast<sheet::ui::CPass*>(QApplication::activeModalWidget());
            ASSERT_NE(pass, nullptr);
            QTest::keyClicks(pass->control(kPasswordEdit), typed);
            QTest::keyClick(pass->control(kPasswordEdit), Qt::Key_Return);
        });
        click(dialog->control(kAdjust));
        EXPECT_EQ(sheet() != nullptr, std::string(typed) == "Secret") << typed;
    }
}

TEST_F(StationSheet, Rotation90OnTheCropTabTurnsThePictureAndLaysTheWindowOut) {
    click(dialog->control(kAdjust));
    ASSERT_NE(display(), nullptr);
    EXPECT_EQ(display()->size(), QSize(640, 480));
    QWidget* rotate90 = pageControl("Crop", kRotate90Button);
    // Read after the button is looked up, so that selecting the Crop tab is not part of the
    // measured time. The clock is virtual, which allows the exact comparison below.
    const auto before = clock.now();
    click(rotate90);

    auto& s = dialog->settings();
    EXPECT_EQ(s.m_RotationAngle.code(), 1);
    // The turned picture is 480 x 640. A 4:5 crop at full width is 480 x 600, so it starts at left
    // 0 and at top (640 - 600) / 2 = 20.
    EXPECT_EQ(s.m_CropWidth, 480);
    EXPECT_EQ(s.m_CropHeight, 600);
    EXPECT_EQ(s.m_CropLeft, 0);
    EXPECT_EQ(s.m_CropTop, 20);
    EXPECT_EQ(display()->geometry(), QRect(0, 0, 480, 600));
    // Standard layout around a 480 x 600 picture.
    EXPECT_EQ(dialog->control(kCapture)->geometry(), QRect(0, 601, 480, 25));
    EXPECT_EQ(dialog->control(kAdjust)->geometry().topLeft(), QPoint(491, 601));
    EXPECT_EQ(clock.now() - before, std::chrono::milliseconds(30))
        << "one 30 ms wait between the two rounds";

    click(pageControl("Crop", kCrop4x5Button));
    EXPECT_FALSE(pageControl("Crop", kCrop4x5Button)->isEnabled());
    click(pageControl("Crop", kRotate0Button));
    EXPECT_EQ(s.m_RotationAngle.code(), 0);
    click(pageControl("Crop", kCrop3x4Button));
    // Back at 640 x 480, a 3:4 crop 475 high is 356 wide (356.25 cut). It is centred: left (640 -
    // 356) / 2 = 142, top (480 - 475) / 2 = 2 after cutting.
    EXPECT_EQ(display()->geometry(), QRect(0, 0, 356, 475));
    EXPECT_EQ(s.m_CropLeft, 142);
    EXPECT_EQ(s.m_CropTop, 2);
}

TEST_F(StationSheet, ADoubleClickOnThePictureSendsTheMoveOfTheWorkedExample) {
    ASSERT_NE(display(), nullptr);
    QTest::mouseDClick(display(), Qt::LeftButton, {}, QPoint(412, 134));
    const auto sent = commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 159), 1);
    const auto& entries = log->entries();
    const auto move = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.op == "write" && e.reg == 7u && e.value == 159;
    });
    ASSERT_NE(move, entries.end());
    // Makes sure that there are two entries before the move; the checks below step back over them.
    // The position must be written first, directly before the command that uses it.
    ASSERT_GE(move - entries.begin(), 2);
    EXPECT_EQ((move - 2)->reg, 26u);
    EXPECT_EQ((move - 2)->value, 142);
    EXPECT_EQ((move - 1)->reg, 4u);
    EXPECT_EQ((move - 1)->value, 142);

    // A drag of less than 2 pixels moves nothing; a longer one does.
    log->clear();
    QTest::mousePress(display(), Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseRelease(display(), Qt::LeftButton, {}, QPoint(201, 201));
    EXPECT_TRUE(commands().empty());
    QTest::mousePress(display(), Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseRelease(display(), Qt::LeftButton, {}, QPoint(250, 200));
    // A drag sends one more command ahead of the move, where the double click is checked for its
    // single 159.
    EXPECT_EQ(commands(), (std::vector<std::int64_t>{155, 159}));
}

TEST_F(StationSheet, SetOffsetAndAClickOnThePictureMoveTheTarget) {
    click(dialog->control(kAdjust));
    // Set Offset must come before the click on the picture: the click then sets the target, and no
    // command reaches the camera.
    click(pageControl("Auto Position", kSetOffset));
    QTest::mouseClick(display(), Qt::LeftButton, {}, QPoint(400, 200));
    EXPECT_TRUE(commands().empty());
    // The click is 80 pixels right of the centre of the 640 x 480 picture and 40 above it. The
    // stored offsets are 88 and 34, so they are not plain pixel distances.
    EXPECT_EQ(dialog->settings().m_XCenterOffset, 88);
    EXPECT_EQ(dialog->settings().m_YCenterOffset, 34);
    EXPECT_EQ(qobject_cast<QLineEdit*>(pageControl("Auto Position", kXOffsetEdit))->text(), "88");
}

TEST_F(StationSheet, EveryPagesDefaultsSendTheirCommands) {
    click(dialog->control(kAdjust));
    click(pageControl("Flesh Tones", kFleshTonesDefaults));
    EXPECT_EQ(commands(), std::vector<std::int64_t>{7});

    // Looked up before the log is cleared, so that whatever selecting the Advanced tab sends is
    // not counted with the defaults.
    QWidget* advancedDefaults = pageControl("Advanced", kAdvancedDefaults);
    // The fine zoom buttons carry the main window's zoom pictures.
    for (const auto& [fine, art] :
         {std::pair{kFineZoomIn, ButtonArt::ZoomIn}, std::pair{kFineZoomOut, ButtonArt::ZoomOut}}) {
        auto* button = qobject_cast<QPushButton*>(pageControl("Advanced", fine));
        ASSERT_NE(button, nullptr);
        // Icons have no comparison of their own, so both are drawn at 16 x 16 and compared as
        // images.
        EXPECT_EQ(button->icon().pixmap(16, 16).toImage(), buttonArt(art).pixmap(16, 16).toImage());
    }
    log->clear();
    click(advancedDefaults);
    EXPECT_EQ(commands(), (std::vector<std::int64_t>{147, 148, 151}));
}

// A session of operator actions over many settings, closed: the settings file the station writes
// is, byte for byte, the stored one (with the pictures folder, which differs per run, written as
// "@PICTURES@").
TEST_F(StationSheet, AnOperatorSessionWritesTheStoredSettingsFile) {
    click(dialog->control(kFlashOn));
    click(dialog->control(kPreviewNo));
    click(dialog->control(kPreset3));
    QTest::keyClick(dialog->control(kRedSlider), Qt::Key_Up);
    QTest::keyClick(dialog->control(kRedSlider), Qt::Key_Up);
    QTest::keyClick(dialog->control(kBlueSlider), Qt::Key_Down);

    click(dialog->control(kAdjust));
    ASSERT_NE(sheet(), nullptr);
    click(pageControl("Flesh Tones", kLiveRedSpin));
    click(pageControl("Flesh Tones", kAutoWhite));
    click(pageControl("Flesh Tones", kFlashCorrectionFluorescent));
    click(pageControl("Flesh Tones", kSpeedFast));
    click(pageControl("Advanced", kLockZoomCheck));
    click(pageControl("Advanced", kLockIrisCheck));
    click(pageControl("Advanced", kLiveBest));
    click(pageControl("Advanced", kStorePreset2));
    click(pageControl("Capture Type", sheet::CCaptureType::kIdBmp));
    // The turn comes before the crop, so the 4:5 crop is taken from the upright picture.
    click(pageControl("Crop", kRotate90Button));
    click(pageControl("Crop", kCrop4x5Button));
    click(pageControl("Auto Position", kPanReverseCheck));
    click(pageControl("Auto Position", kSetOffset));
    // This click belongs to Set Offset just before it and stores an offset in the settings.
    QTest::mouseClick(display(), Qt::LeftButton, {}, QPoint(400, 200));
    tab("Flesh Tones");
    // The file is read only after closing, with the sheet still open at this point.
    dialog->OnClose();

    std::ifstream in(dir / "Korvane.reg", std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    std::string text = written.str();
    const std::string folder = dir.string();
    // The search goes on from the replaced spot, so every occurrence of the folder is covered, not
    // just the first.
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
        text.replace(at, folder.size(), "@PICTURES@");
    }
    const auto stored = std::filesystem::path(KORVANE_SETTINGS_TEST_DATA) / "operator_session.reg";
    std::ifstream expected(stored, std::ios::binary);
    // Without this a missing data file would read as empty text and show up as a confusing
    // difference.
    ASSERT_TRUE(expected) << stored;
    std::stringstream expectedText;
    expectedText << expected.rdbuf();
    EXPECT_EQ(text, expectedText.str());
}

}  // namespace
}  // namespace korvane::app
