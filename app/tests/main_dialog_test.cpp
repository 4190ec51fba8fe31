// The main window on the offscreen platform against the in-process simulated camera.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/main_dialog.h"
#include "app/tests/station_fixture.h"
#include "control/control_ids.h"

namespace korvane::app {
namespace {

using namespace control::ids;
using testing::Station;

using Entry = platform::RecordingNotice::Entry;

TEST_F(Station, StartUpOpensProgramsAndStartsTheCamera) {
    ASSERT_EQ(dialog->OnInitDialog(), 0);
    EXPECT_TRUE(notice.entries.empty());
    const auto& entries = log->entries();
    // The state word, then half a second before the stream is set up.
    const auto state = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.op == "write" && e.reg == 23u && e.value == 1;
    });
    ASSERT_NE(state, entries.end());
    ASSERT_NE(state + 1, entries.end());
    EXPECT_EQ((state + 1)->op, "write");
    EXPECT_EQ((state + 1)->reg, 29u);
    EXPECT_NEAR((state + 1)->tMs - state->tMs, 500.0, 0.01);
    // Streaming started, the module checked and programmed, the type asked twice.
    EXPECT_EQ(device->reg(6), 1);
    EXPECT_EQ(device->reg(10), 16);
    const auto sent = commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 137), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 152), 2);
    EXPECT_EQ(dialog->state().m_CameraType, 4);
    // First start: every value written with its default.
    const std::string text = settingsText();
    EXPECT_NE(text.find("\"Interface\"=dword:00000001"), std::string::npos) << text;
    EXPECT_NE(text.find("\"CropWidth\"=dword:00000270"), std::string::npos) << text;
    // Standard layout for the default crop.
    EXPECT_EQ(dialog->control(kCapture)->geometry(), QRect(0, 469, 624, 25));
    EXPECT_EQ(dialog->control(kAdjust)->geometry().topLeft(), QPoint(635, 469));
    EXPECT_TRUE(dialog->control(kPanTiltGroup)->isVisible());
    EXPECT_FALSE(dialog->control(kPreset1)->isVisible());
}

// A named pipe where the settings file belongs: the station starts on its defaults at once and
// tells the operator why, in a box that does not hold it.
TEST_F(Station, ASettingsPathThatIsNoFileStartsOnTheDefaultsAndSaysSo) {
    ASSERT_EQ(::mkfifo((dir / "Korvane.reg").c_str(), 0600), 0);
    ASSERT_EQ(dialog->OnInitDialog(), 0);
    EXPECT_EQ(dialog->settings().m_CropWidth, 624);
    int told = 0;
    for (const auto& e : notice.entries) {
        told += e.text.rfind("The settings could not be read", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(told, 1);
    dialog->OnClose();
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "Korvane.reg")) << "the close wrote over it";
}

TEST_F(Station, NoCameraEndsWithCode1) {
    bus->setPresent(false);
    EXPECT_EQ(dialog->OnInitDialog(), 1);
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0],
              (Entry{Entry::Kind::MessageBox, "Failure to start device", "Error 0", 0, 0}));
}

TEST_F(Station, UnknownCameraEndsWithCode2) {
    module.typeAnswers = {3};
    EXPECT_EQ(dialog->OnInitDialog(), 2);
    ASSERT_FALSE(notice.entries.empty());
    EXPECT_EQ(notice.entries.back(),
              (Entry{Entry::Kind::MessageBox, "Camera not found, Close and restart application ",
                     "Korvane", 0, 0}));
    const auto sent = commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 152), 4);
}

TEST_F(Station, HideStopsStreamingAndSavesShowResumesWithoutReopening) {
    start();
    dialog->previewLoop().PreviewTick();  // the set-up tick
    module.zoom = 4321;
    std::filesystem::remove(dir / "Korvane.reg");
    dialog->hostHide();
    EXPECT_EQ(device->reg(6), 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->settings().m_ZoomPosition, 4321);
    EXPECT_NE(settingsText().find("\"Zoom Position\"=dword:000010e1"), std::string::npos);
    log->clear();
    dialog->hostShow();
    EXPECT_EQ(device->reg(6), 1);
    EXPECT_TRUE(dialog->isVisible());
    for (const auto& e : log->entries()) {
        EXPECT_NE(e.op, "open");
        EXPECT_NE(e.op, "identity");
    }
}

TEST_F(Station, HostMessagesReturnCaptureToTheClipboard) {
    start();
    dialog->settings().m_CaptureType = 2;
    dialog->hostSetHost();
    EXPECT_EQ(dialog->settings().m_CaptureType, 0);
    dialog->settings().m_CaptureType = 1;
    dialog->hostShow();
    EXPECT_EQ(dialog->settings().m_CaptureType, 0);
}

struct CommandCase {
    int id;
    std::vector<std::int64_t> sent;
};

TEST_F(Station, CommandsWithoutAControl) {
    start();
    const CommandCase cases[] = {
        {kCmdFlashOn, {140}},    {kCmdFlashOff, {141}},    {kCmdReadyQuery, {137}},
        {kCmdAutofocusOn, {9}},  {kCmdAutofocusOff, {10}}, {kCmdCommand8, {8}},
        {kCmdSetRedGain, {142}}, {kCmdReadRedGain, {144}}, {kCmdWhiteBalanceOnce, {7, 12}},
        {kCmdNothing1015, {}},   {kCmdNothing1054, {}},    {kCmdIrisBrighter, {6}},
        {kCmdIrisDarker, {5}},
    };
    for (const CommandCase& c : cases) {
        log->clear();
        EXPECT_TRUE(dialog->hostCommand(static_cast<std::uint32_t>(c.id))) << c.id;
        EXPECT_EQ(commands(), c.sent) << c.id;
    }
    EXPECT_FALSE(dialog->hostCommand(4242));
}

TEST_F(Station, AClickAndTheHostReachTheSameHandler) {
    start();
    dialog->show();
    dialog->settings().m_ZoomPreset2 = 2500;
    QTest::mouseClick(dialog->control(kPreset2), Qt::LeftButton);
    const auto clicked = log->entries().size();
    EXPECT_EQ(commands(), std::vector<std::int64_t>{157});
    EXPECT_EQ(module.zoom, 2500);
    log->clear();
    module.zoom = 0;
    EXPECT_TRUE(dialog->hostCommand(kPreset2));
    EXPECT_EQ(log->entries().size(), clicked);
    EXPECT_EQ(module.zoom, 2500);
    // One handler per id: a second one for an id is refused.
    EXPECT_THROW(dialog->commands().add(kPreset2, [] {}), std::logic_error);
}

// A host's command on a radio button's id checks it as a click would, so the choice, the
// settings and what the window shows agree.
TEST_F(Station, AHostCommandOnARadioButtonChecksItAsAClickDoes) {
    start();
    dialog->show();
    struct Case {
        int id;
        std::uint32_t flash, preview, preset;
    };
    // The zoom preset is the index of the checked "Zoom Control" radio.
    const Case cases[] = {
        {kFlashOn, 1, 1, 0},  {kPreviewNo, 1, 0, 0},  {kPreset2, 1, 0, 1},
        {kFlashOff, 0, 0, 1}, {kPreviewYes, 0, 1, 1}, {kPreset1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(dialog->hostCommand(static_cast<std::uint32_t>(c.id)));
        EXPECT_TRUE(static_cast<QAbstractButton*>(dialog->control(c.id))->isChecked());
        EXPECT_EQ(dialog->settings().m_FlashCapture, c.flash);
        EXPECT_EQ(dialog->settings().m_PreviewCapture, c.preview);
        EXPECT_EQ(dialog->settings().m_ZoomPreset, c.preset);
        EXPECT_EQ(static_cast<QGroupBox*>(dialog->control(kBrightnessGroup))->title(),
                  c.flash != 0 ? "Flash Brightness" : "Live Brightness");
    }
}

TEST_F(Station, CaptureSaveAndDontSaveReachTheStillPath) {
    start();
    dialog->show();
    dialog->settings().m_CaptureType = 1;  // a JPEG under the fixed name, in the pictures folder
    dialog->settings().m_SaveFileType = 0;
    // "No": the still is output at once.
    QTest::mouseClick(dialog->control(kPreviewNo), Qt::LeftButton);
    EXPECT_EQ(dialog->settings().m_PreviewCapture, 0);
    QTest::mouseClick(dialog->control(kCapture), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(dir / "Korvane.JPG"));
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CAPTURED});
    EXPECT_TRUE(dialog->previewLoop().previewOn());

    // "Yes": a review; "Don't Save" ends it with nothing written.
    std::filesystem::remove(dir / "Korvane.JPG");
    QTest::mouseClick(dialog->control(kPreviewYes), Qt::LeftButton);
    EXPECT_TRUE(dialog->hostCommand(kCapture));
    EXPECT_TRUE(dialog->capture().sequence().reviewing());
    EXPECT_TRUE(dialog->control(kSave)->isVisible());
    EXPECT_FALSE(dialog->control(kCapture)->isVisible());
    EXPECT_TRUE(dialog->capture().view().isVisible());
    // The red slider under review corrects the still shown (the slider's top end adds red).
    const QColor before = dialog->capture().view().image().pixelColor(300, 200);
    static_cast<QSlider*>(dialog->control(kRedSlider))->setSliderPosition(-20);
    const QColor after = dialog->capture().view().image().pixelColor(300, 200);
    EXPECT_EQ(after.red(), std::min(255, before.red() + 20));
    EXPECT_EQ(after.green(), before.green());
    EXPECT_EQ(dialog->settings().m_RedLiveCorrection, 20);
    EXPECT_TRUE(dialog->hostCommand(kDontSave));
    EXPECT_FALSE(dialog->capture().sequence().reviewing());
    EXPECT_FALSE(std::filesystem::exists(dir / "Korvane.JPG"));
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(dialog->control(kCapture)->isVisible());

    // ... and "Save" writes it.
    EXPECT_TRUE(dialog->hostCommand(kCapture));
    QTest::mouseClick(dialog->control(kSave), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(dir / "Korvane.JPG"));
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_TRUE(notice.entries.empty());
}

TEST_F(Station, IrisCommandsWithTheFlashOnStepTheFlashLevel) {
    start();
    dialog->settings().m_FlashCapture = 1;
    dialog->settings().m_FlashIrisLevel = 32;
    dialog->hostCommand(kCmdIrisBrighter);
    EXPECT_EQ(dialog->settings().m_FlashIrisLevel, 32);
    EXPECT_EQ(static_cast<QLineEdit*>(dialog->control(kSubjectDistance))->text(), "32");
    dialog->settings().m_FlashIrisLevel = 0;
    dialog->hostCommand(kCmdIrisDarker);
    EXPECT_EQ(dialog->settings().m_FlashIrisLevel, 0);
    EXPECT_TRUE(commands().empty());
}

TEST_F(Station, CloseReadsTheZoomClosesSavesAndTellsTheHost) {
    start();
    module.zoom = 777;
    dialog->hostClose();
    EXPECT_TRUE(dialog->closed());
    const auto& entries = log->entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(commands().front(), 155);
    EXPECT_EQ(entries.back().op, "close");
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CLOSED});
    EXPECT_NE(settingsText().find("\"Zoom Position\"=dword:00000309"), std::string::npos);
    // A second close does nothing more.
    dialog->hostClose();
    EXPECT_EQ(host.messages.size(), 1u);
}

// An administrator's plain password that begins like a hash is a password like any other: the
// close saves its hash, which accepts it.
TEST_F(Station, APlainPasswordThatLooksLikeAHashIsHashedAtTheClose) {
    storeText("PassWord", "$argon2id$Open Sesame");
    start();
    EXPECT_TRUE(settings::passwordMatches(dialog->settings().m_PassWord, "$argon2id$Open Sesame"));
    dialog->hostClose();
    const auto saved = stored("PassWord");
    ASSERT_TRUE(saved);
    const std::string hash(saved->data.begin(),
                           std::find(saved->data.begin(), saved->data.end(), 0));
    EXPECT_TRUE(settings::isPasswordHash(hash)) << hash;
    EXPECT_TRUE(settings::passwordMatches(hash, "$argon2id$Open Sesame"));
    EXPECT_FALSE(settings::passwordMatches(hash, "Open Sesame"));
}

TEST_F(Station, EscapeLeavesThroughTheCloseSequence) {
    start();
    dialog->show();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->closed());
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CLOSED});
    EXPECT_EQ(log->entries().back().op, "close");
}

TEST_F(Station, EnterDoesNothing) {
    start();
    dialog->show();
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    QTest::keyClick(dialog.get(), Qt::Key_Enter);
    EXPECT_FALSE(dialog->closed());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(commands().empty());
}

// Every request of a start, a host's hide and show and a close, in order and in virtual time,
// against the log kept beside this test. KORVANE_UPDATE_LOGS=1 writes the file anew instead.
TEST_F(Station, RequestLogOfStartHideShowClose) {
    ASSERT_EQ(dialog->OnInitDialog(), 0);
    dialog->hostHide();
    dialog->hostShow();
    dialog->hostClose();
    std::string seen;
    for (const auto& e : log->entries()) {
        seen += e.toJson() + "\n";
    }
    const std::filesystem::path pinned =
        std::filesystem::path(KORVANE_APP_TEST_DATA) / "start_hide_show_close.jsonl";
    if (qEnvironmentVariableIsSet("KORVANE_UPDATE_LOGS")) {
        std::ofstream(pinned) << seen;
    }
    std::ifstream in(pinned);
    ASSERT_TRUE(in) << pinned;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(seen, want.str());
}

TEST_F(Station, ControlsOfTheTemplate) {
    struct Expected {
        int id;
        const char* caption;
        bool visible;
    };
    const Expected expected[] = {
        {kCapture, "&CAPTURE", true}, {kAdjust, "&Adjust", true}, {kDontSave, "Don't Save", false},
        {kSave, "Save", false},       {kHome, "Home", true},
    };
    for (const Expected& e : expected) {
        auto* button = qobject_cast<QPushButton*>(dialog->control(e.id));
        ASSERT_NE(button, nullptr) << e.id;
        EXPECT_EQ(button->text(), e.caption);
        EXPECT_EQ(button->isVisibleTo(dialog.get()), e.visible) << e.id;
    }
    // Template positions in dialog units: "Flash Off" at 440,180, 44 × 10.
    EXPECT_EQ(dialog->control(kFlashOff)->geometry(), QRect(660, 293, 66, 16));
    EXPECT_EQ(dialog->size(), QSize(755, 600));
}

}  // namespace
}  // namespace korvane::app
