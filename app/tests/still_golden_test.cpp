// Stills and capture request logs of the whole station, pinned: the bytes of the file a capture
// writes for each orientation and output type, and every camera request of a capture with and
// without a review, against files kept beside these tests. KORVANE_UPDATE_LOGS=1 writes the
// files anew instead.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "app/main_dialog.h"
#include "app/tests/station_fixture.h"
#include "control/control_ids.h"

namespace korvane::app {
namespace {

using namespace control::ids;
using testing::Station;

const std::filesystem::path kData(KORVANE_APP_TEST_DATA);

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares `seen` with the pinned file, or writes the file when asked to.
void expectPinned(const std::string& seen, const std::filesystem::path& pinned) {
    if (qEnvironmentVariableIsSet("KORVANE_UPDATE_LOGS")) {
        std::ofstream(pinned, std::ios::binary) << seen;
    }
    ASSERT_TRUE(std::filesystem::exists(pinned)) << pinned;
    EXPECT_EQ(seen, readAll(pinned)) << pinned;
}

struct StillCase {
    const char* name;
    std::uint32_t rotation;     // the stored RotationAngle
    std::uint32_t captureType;  // 1 JPEG, 2 BMP
    std::uint32_t cropWidth;
    std::uint32_t cropHeight;
    int redCorrection;
    int blueCorrection;
    int rotationAfter;  // m_RotationAngle once the still is taken
};

void PrintTo(const StillCase& c, std::ostream* os) {
    *os << c.name;
}

class StillBytes : public Station, public ::testing::WithParamInterface<StillCase> {};

// One still output at once under the fixed name, after the set-up tick and one live frame.
TEST_P(StillBytes, MatchThePinnedDigest) {
    const StillCase& c = GetParam();
    storeDword("RotationAngle", c.rotation);
    storeDword("CropWidth", c.cropWidth);
    storeDword("CropHeight", c.cropHeight);
    storeDword("Capture Type", c.captureType);
    storeDword("Save File Type", 0);
    storeDword("PreviewCapture", 0);
    start();
    dialog->settings().m_RedLiveCorrection = static_cast<std::uint8_t>(c.redCorrection);
    dialog->settings().m_BlueLiveCorrection = static_cast<std::uint8_t>(c.blueCorrection);
    showLivePicture();
    ASSERT_TRUE(dialog->hostCommand(kCapture));
    EXPECT_TRUE(notice.entries.empty());
    EXPECT_EQ(dialog->settings().m_RotationAngle.code(), c.rotationAfter);

    const std::filesystem::path file = dir / (c.captureType == 1 ? "Korvane.JPG" : "Korvane.BMP");
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string bytes = readAll(file);
    const std::string digest =
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    expectPinned(digest + "\n", kData / (std::string("still_") + c.name + ".sha256"));
}

INSTANTIATE_TEST_SUITE_P(
    OrientationAndType, StillBytes,
    ::testing::Values(StillCase{"UprightJpeg", 0, 1, 624, 468, 0, 0, 0},
                      StillCase{"UprightBmpCroppedCorrected", 0, 2, 384, 480, 12, -7, 0},
                      StillCase{"Turned90Jpeg", 1, 1, 480, 600, -9, 5, 1},
                      StillCase{"Turned90BmpCorrected", 1, 2, 480, 600, 20, 0, 1},
                      StillCase{"Turned270Jpeg", 2, 1, 480, 600, 0, 0, 2},
                      StillCase{"Turned270BmpCorrected", 2, 2, 480, 600, 0, 15, 2},
                      // An unknown stored rotation is taken as upright and set back to 0.
                      StillCase{"UnknownRotationJpeg", 3, 1, 480, 600, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SequenceLogCase {
    const char* name;
    std::uint32_t previewCapture;
    std::uint32_t flash;
    std::function<void(CTRENSILDlg&)> end;  // ends the review (nothing without one)
};

void PrintTo(const SequenceLogCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptureRequestLog : public Station, public ::testing::WithParamInterface<SequenceLogCase> {};

// Every request from the capture to the return to live video, in order and in virtual time.
TEST_P(CaptureRequestLog, MatchesThePinnedLog) {
    const SequenceLogCase& c = GetParam();
    storeDword("Capture Type", 1);
    storeDword("Save File Type", 0);
    storeDword("PreviewCapture", c.previewCapture);
    storeDword("FlashCapture", c.flash);
    start();
    showLivePicture();
    log->clear();
    ASSERT_TRUE(dialog->hostCommand(kCapture));
    if (c.end) {
        EXPECT_TRUE(dialog->capture().sequence().reviewing());
        c.end(*dialog);
    }
    EXPECT_FALSE(dialog->capture().sequence().reviewing());
    std::string seen;
    for (const auto& e : log->entries()) {
        seen += e.toJson() + "\n";
    }
    expectPinned(seen, kData / (std::string("capture_") + c.name + ".jsonl"));
}

INSTANTIATE_TEST_SUITE_P(
    ReviewChoices, CaptureRequestLog,
    ::testing::Values(
        SequenceLogCase{"preview_off", 0, 0, nullptr},
        SequenceLogCase{"review_save", 1, 0, [](CTRENSILDlg& d) { d.hostCommand(kSave); }},
        SequenceLogCase{"review_dont_save", 1, 0, [](CTRENSILDlg& d) { d.hostCommand(kDontSave); }},
        SequenceLogCase{"flash_preview_off", 0, 1, nullptr},
        SequenceLogCase{"flash_review_save", 1, 1, [](CTRENSILDlg& d) { d.hostCommand(kSave); }},
        SequenceLogCase{"flash_review_dont_save", 1, 1,
                        [](CTRENSILDlg& d) { d.hostCommand(kDontSave); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::app
