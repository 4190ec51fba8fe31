// Iris, flash and colour, against the module's request log.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "control/exposure_control.h"
#include "control/tests/input_fixture.h"

namespace korvane::control {
namespace {

using testing::AnsweringModule;
using testing::InputFixture;
using testing::Script;
using testing::StampedNotice;

// Drives the iris, flash and colour handlers through the fixture and checks what they leave
// behind. Each test sets the camera type and settings, calls a handler, then compares the requests
// logged, the notices, the window trace and the changed fields. Commands in sent() read
// "code@milliseconds", counted from the last restart(), so they check order and waits together.
// Iris clicks take one of two paths: with the flash off they send camera commands, with it on they
// only change the stored level and its readout.
class ExposureTest : public InputFixture {
  protected:
    void SetUp() override {
        InputFixture::SetUp();
        // Comes after the base setup, so that the first command of a test without its own
        // restart() is expected at 0.
        restart();
    }

    // Clicks "IRIS" (I) and "DARKER" (D), or sends the host's commands 1032 (i) and 1034 (d).
    void click(const std::string& buttons) {
        for (char b : buttons) {
            switch (b) {
                case 'I':
                    exposure.OnIris();
                    break;
                case 'D':
                    exposure.OnDarker();
                    break;
                case 'i':
                    exposure.OnCommandIrisBrighter();
                    break;
                default:
                    // Every letter other than I, D and i ends here, so a mistyped click string
                    // silently counts as the host's darker command.
                    exposure.OnCommandIrisDarker();
                    break;
            }
        }
    }
};

// --- IRIS and DARKER with the flash off --------------------------------------------------------

struct IrisCase {
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    int type;
    const char* clicks;
    std::vector<std::string> commands;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in failure
// messages.
void PrintTo(const IrisCase& c, std::ostream* os) {
    *os << c.name;
}

class IrisSteps : public ExposureTest, public ::testing::WithParamInterface<IrisCase> {};

TEST_P(IrisSteps, SendTheCameraTypesCommands) {
    const IrisCase& c = GetParam();
    state.m_CameraType = c.type;
    settings.m_FlashCapture = 0;
    // An arbitrary level, checked again after the clicks: with the flash off, no click may touch
    // the stored flash level.
    settings.m_FlashIrisLevel = 17;
    click(c.clicks);
    EXPECT_EQ(sent(), c.commands);
    EXPECT_EQ(settings.m_FlashIrisLevel, 17);
    EXPECT_TRUE(notices().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Types, IrisSteps,
    ::testing::Values(
        IrisCase{"PtzRev2EveryClick", 4, "IIDDI", {"6@0", "6@0", "5@0", "5@0", "6@0"}},
        IrisCase{"ZoomRev2", 3, "ID", {"6@0", "5@0"}}, IrisCase{"PtzRev3", 5, "DI", {"5@0", "6@0"}},
        IrisCase{"PtzRev1FirstIrisSelectsTheMode", 1, "III", {"29@0", "27@75", "27@75", "27@75"}},
        IrisCase{"PtzRev1DarkerSelectsTheModeOnly", 1, "DDI", {"29@0", "27@75"}},
        IrisCase{"OtherTypeLikePtzRev1", 0, "DI", {"29@0", "27@75"}},
        // The host's commands step the iris as on the newer heads, whatever the type.
        IrisCase{"HostCommandsOnPtzRev1", 1, "idi", {"6@0", "5@0", "6@0"}},
        IrisCase{"HostCommandsOnPtzRev2", 4, "di", {"5@0", "6@0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExposureTest, AfterAFlashCaptureTheModeIsSelectedAgain) {
    state.m_CameraType = 1;
    click("I");
    // Clearing the flag makes the next click send 29 and wait again: the first click ends at 75,
    // so the second gives 29 at 75 and 27 at 150.
    state.m_IrisManual = 0;  // what a flash capture does
    click("I");
    EXPECT_EQ(sent(), (std::vector<std::string>{"29@0", "27@75", "29@75", "27@150"}));
    EXPECT_EQ(state.m_IrisManual, 1);
}

TEST_F(ExposureTest, LockedIrisShowsItsBoxAndChangesNothing) {
    settings.m_LockIris = 1;
    // The lock must hold on both paths, the one that sends commands and the one that steps the
    // level.
    for (int flash : {0, 1}) {
        settings.m_FlashCapture = flash;
        settings.m_FlashIrisLevel = 17;
        click("ID");
        EXPECT_EQ(settings.m_FlashIrisLevel, 17);
    }
    EXPECT_TRUE(sent().empty());
    const auto box = StampedNotice::box("Iris is Locked, see Administrator", "Notice");
    // Two clicks in each of two flash states give four boxes, one per click.
    EXPECT_EQ(notices(), (std::vector<platform::RecordingNotice::Entry>(4, box)));
    EXPECT_TRUE(trace.empty());
}

TEST_F(ExposureTest, HostCommandsIgnoreTheLock) {
    settings.m_LockIris = 1;
    click("id");
    EXPECT_EQ(sent(), (std::vector<std::string>{"6@0", "5@0"}));
    EXPECT_TRUE(notices().empty());
}

// --- IRIS and DARKER with the flash on ---------------------------------------------------------

struct FlashLevelCase {
    const char* name;
    int type;
    // Zero is off and any other value is on; one case uses 2 to check this.
    int flash;  // m_FlashCapture
    int level;
    const char* clicks;
    int levelAfter;
    std::string textAfter;
    int bandAfter;
};

void PrintTo(const FlashLevelCase& c, std::ostream* os) {
    *os << c.name;
}

class FlashLevel : public ExposureTest, public ::testing::WithParamInterface<FlashLevelCase> {};

TEST_P(FlashLevel, StepsTheLevelAndTheReadoutWithoutACommand) {
    const FlashLevelCase& c = GetParam();
    state.m_CameraType = c.type;
    settings.m_FlashCapture = c.flash;
    settings.m_FlashIrisLevel = c.level;
    // This text and the band below are markers: a case that expects "before" or 7 afterwards
    // checks that the field was left alone.
    state.m_SubjectDistance = "before";
    state.m_FlashDistanceBand = 7;
    click(c.clicks);
    EXPECT_EQ(settings.m_FlashIrisLevel, c.levelAfter);
    EXPECT_EQ(state.m_SubjectDistance, c.textAfter);
    EXPECT_EQ(state.m_FlashDistanceBand, c.bandAfter);
    // Holds at the limits too: a click that cannot move the level still shows the window once.
    EXPECT_TRUE(sent().empty());
    // The window shows the new values once per click, and nothing else changes in it.
    EXPECT_EQ(trace, std::vector<std::string>(std::strlen(c.clicks), "show"));
}

// Levels stay within 0 to 32, and a start outside is pulled in: -3 gives 1 after IRIS and 0 after
// DARKER, 40 gives 32. "IIDDD" from 11 runs 12, 13, 12, 11, 10. Reaching 0 leaves text and band as
// they were. The band follows the level on types 3 and 5 but stays at 7 on types 1 and 4, and the
// host's IRIS leaves it alone even on type 3.
INSTANTIATE_TEST_SUITE_P(
    Levels, FlashLevel,
    ::testing::Values(
        FlashLevelCase{"IrisStopsAt32", 5, 1, 32, "I", 32, " 18 -20 Feet ", 8},
        FlashLevelCase{"DarkerStopsAt0AndKeepsTheText", 5, 1, 0, "D", 0, "before", 7},
        FlashLevelCase{"DarkerTo0KeepsThePreviousText", 5, 1, 1, "D", 0, "before", 7},
        FlashLevelCase{"NegativeLevelIrisGivesOne", 5, 1, -3, "I", 1, "Under 3 Inches ", 1},
        FlashLevelCase{"NegativeLevelDarkerGivesZero", 5, 1, -3, "D", 0, "before", 7},
        FlashLevelCase{"ZoomRev2Level11To12IsBand3", 3, 1, 11, "I", 12, " 2.5 Feet ", 3},
        FlashLevelCase{"PtzRev2KeepsItsBand", 4, 1, 11, "IIDDD", 10, " 2.0 Feet", 7},
        FlashLevelCase{"AnyNonZeroFlashCountsAsOn", 1, 2, 6, "I", 7, "1.4 Feet", 7},
        FlashLevelCase{"LevelAbove32FallsTo32", 4, 1, 40, "I", 32, " 10 Feet ", 7},
        FlashLevelCase{"HostDarkerStepsWithReadout", 3, 1, 12, "d", 11, " 2.3 Feet", 1},
        FlashLevelCase{"HostDarkerStopsAt0", 3, 1, 0, "d", 0, "before", 7},
        // The host's IRIS shows the level's number in the distance box.
        FlashLevelCase{"HostIrisShowsTheNumber", 3, 1, 11, "i", 12, "12", 7},
        FlashLevelCase{"HostIrisStopsAt32", 3, 1, 32, "i", 32, "32", 7}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Use Flash radios ----------------------------------------------------------------------------

TEST_F(ExposureTest, FlashOffShowsLiveBrightnessAndNA) {
    state.m_SubjectDistance = " 4 Feet ";
    exposure.OnFlashOff();
    EXPECT_EQ(trace, (std::vector<std::string>{"take", "focus 1037", "text 1095 Live Brightness",
                                               "show"}));
    EXPECT_EQ(state.m_SubjectDistance, "NA");
    EXPECT_TRUE(sent().empty());
}

TEST_F(ExposureTest, FlashOnShowsFlashBrightnessAndTheReadout) {
    state.m_CameraType = 5;
    settings.m_FlashIrisLevel = 13;
    state.m_SubjectDistance = "NA";
    exposure.OnFlashOn();
    // Two shows are expected here, against one when the flash is switched off.
    EXPECT_EQ(trace, (std::vector<std::string>{"take", "focus 1037", "text 1095 Flash Brightness",
                                               "show", "show"}));
    // Worked out from level 13 on type 5, replacing the "NA" that switching the flash off leaves.
    EXPECT_EQ(state.m_SubjectDistance, " 2 Feet");
    EXPECT_EQ(state.m_FlashDistanceBand, 3);
    EXPECT_TRUE(sent().empty());
}

// --- Set_FlashColor ----------------------------------------------------------------------------

TEST_F(ExposureTest, FlashColorSendsEveryGainWithItsWaits) {
    state.m_CameraType = 5;
    settings.m_FlashColorCorrection = 1;
    state.m_FlashDistanceBand = 6;
    state.m_FlashRedBase = 210;
    state.m_FlashBlueBase = 155;
    settings.m_RedFlashOffset = 4;
    settings.m_BlueFlashOffset = -7;
    settings.m_FlashChromaLevel = 80;
    // Starts the timing afresh just before the script takes its start time, so the script and the
    // log share one origin.
    restart();
    Script s(nowMs());
    s.cmd(12).wait(50);
    // Gain is base plus the user's offset plus the table's change: 210 + 4 - 3 = 211 for red, and
    // 155 - 7 + 16 = 164 for blue. Each value is written before the command that follows it; the
    // chroma level goes out unchanged.
    s.writeA(210 + 4 - 3).wait(50).cmd(142).wait(100);
    s.writeB(155 - 7 + 16).wait(50).cmd(143).wait(100);
    s.writeA(80).wait(50).cmd(146).wait(100);
    exposure.Set_FlashColor();
    expectRequests(s);
}

struct ColorCase {
    int type;
    int setting;  // m_FlashColorCorrection
    int band;
    int red;  // change
    int blue;
};

void PrintTo(const ColorCase& c, std::ostream* os) {
    *os << "type " << c.type << ", setting " << c.setting << ", band " << c.band;
}

class FlashColor : public ExposureTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(FlashColor, TakesTheTablesChange) {
    const ColorCase& c = GetParam();
    state.m_CameraType = c.type;
    settings.m_FlashColorCorrection = c.setting;
    state.m_FlashDistanceBand = c.band;
    state.m_FlashRedBase = 210;
    state.m_FlashBlueBase = 155;
    settings.m_RedFlashOffset = 0;
    settings.m_BlueFlashOffset = 0;
    exposure.Set_FlashColor();
    // All four commands are sent even when the table gives no change. The times add up the waits:
    // 50 + 50 = 100, then 100 + 50 more for each of the next two.
    EXPECT_EQ(sent(), (std::vector<std::string>{"12@0", "142@100", "143@250", "146@400"}));
    std::vector<long> gains;
    for (const auto& e : log->entries()) {
        if (e.op == "write" && (e.reg == 26u || e.reg == 4u)) {
            gains.push_back(static_cast<long>(*e.value));
        }
    }
    // The writes are red, blue and chroma, in that order. The third is counted but not compared,
    // since these cases are about the table's change.
    ASSERT_EQ(gains.size(), 3u);
    EXPECT_EQ(gains[0], 210 + c.red);
    EXPECT_EQ(gains[1], 155 + c.blue);
}

// Offsets are zero here, so red and blue are exactly the table's change. Type 4 has a blue change
// under setting 0 as well, while types 3 and 5 have none there.
INSTANTIATE_TEST_SUITE_P(
    Corners, FlashColor,
    ::testing::Values(
        ColorCase{3, 1, 1, -1, 1}, ColorCase{3, 1, 8, -4, 17}, ColorCase{3, 1, 6, -3, 13},
        ColorCase{4, 0, 1, 0, 2}, ColorCase{4, 1, 8, 0, 11}, ColorCase{4, 0, 5, 0, 9},
        ColorCase{5, 1, 1, -1, 1}, ColorCase{5, 1, 8, -4, 22}, ColorCase{5, 1, 6, -3, 16},
        // No change: Default on the heads that need none, and where the table has
        // no data (older heads, a band outside 1 to 8).
        ColorCase{3, 0, 8, 0, 0}, ColorCase{5, 0, 6, 0, 0}, ColorCase{5, 2, 6, 0, 0},
        ColorCase{0, 1, 4, 0, 0}, ColorCase{1, 1, 4, 0, 0}, ColorCase{2, 0, 1, 0, 0},
        ColorCase{4, 0, 0, 0, 0}, ColorCase{4, 1, 9, 0, 0}, ColorCase{5, 1, -1, 0, 0}));

// An empty result means the table has no entry, which differs from a known change of zero.
// Set_FlashColor leaves the gains unchanged in both cases, so only this test tells them apart.
TEST(FlashColorChange, HasNoDataForOlderHeadsOrBandsOutsideTheTable) {
    EXPECT_FALSE(flashColorChange(1, 1, 3).has_value());
    EXPECT_FALSE(flashColorChange(4, 0, 9).has_value());
    EXPECT_FALSE(flashColorChange(3, 1, 0).has_value());
    // Default on types 3 and 5 is a known "no change", in any band.
    EXPECT_EQ(flashColorChange(3, 0, 0), ColorChange{});
    EXPECT_EQ(flashColorChange(5, 1, 7), (ColorChange{-4, 19}));
}

// --- Read_ColorGains ---------------------------------------------------------------------------

TEST_F(ExposureTest, ColorGainsKeepTheLowByteOfTheSecondAnswers) {
    AnsweringModule module;
    // The two answers differ in their low bytes and have non-zero high bytes, so using the first
    // answer or keeping the high byte would fail the test.
    module.redAnswers = {0x0111, 0x02C8};
    module.blueAnswers = {0x0033, 0x0196};
    device->setControlModule(&module);
    restart();
    Script s(nowMs());
    // Each gain is asked for twice and the first answer is dropped. The second wait is 300 ms for
    // red and 150 ms for blue. From 0x02C8 the low byte 0xC8, 200, is kept.
    s.cmd(144).wait(30).readA(0x0111).wait(30).cmd(144).wait(300).readA(0x02C8).wait(30);
    s.cmd(145).wait(30).readB(0x0033).wait(30).cmd(145).wait(150).readB(0x0196).wait(30);
    exposure.Read_ColorGains();
    expectRequests(s);
    EXPECT_EQ(state.m_RedGain, 0xC8);
    EXPECT_EQ(state.m_BlueGain, 0x96);
    // The module is local to this test, so the device must let go of it before it is destroyed.
    device->setControlModule(nullptr);
}

}  // namespace
}  // namespace korvane::control
