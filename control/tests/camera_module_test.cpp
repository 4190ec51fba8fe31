// The camera module's sequences request by request against the simulated module.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "camera/camera_link.h"
#include "control/camera_module.h"
#include "control/tests/module_fixture.h"

namespace korvane::control {
namespace {

using testing::ModuleFixture;
using testing::Script;
using testing::ScriptedModule;
using testing::StampedNotice;
using Entry = platform::RecordingNotice::Entry;

// The error 101 beep and the autofocus beep carry the same arguments (200, 500), so a test can
// tell them apart only by their place in the recorded order.
const Entry kError101Beep = StampedNotice::beepOf(200, 500);
const Entry kError101Box = StampedNotice::box("Error 101 in Init_Camera", "Error 101");
const Entry kFocusBox = StampedNotice::box("Auto Focus Off", "OFF");
const Entry kFocusBeep = StampedNotice::beepOf(200, 500);
const Entry kEnhancedZoomBox = StampedNotice::box(
    "Enhanced Zoom Camera detected, Install Enhanced Zoom Software", "Software Version Probelem");

// The requests of the sub-sequences as the module must receive them.
void autoWhiteBalance(Script& s, long chroma) {
    // The chroma level goes into register A before command 146, which uses it, so the write and
    // the command must stay in this order.
    s.cmd(12).wait(200).cmd(7).wait(150).writeA(chroma).cmd(146);
}
// Each value is written to A, given 50 ms and then taken over by its own command. The third
// argument is the sharpness code that goes over the wire, not the m_Aperature setting: setting 3
// arrives here as 149.
void picture(Script& s, long brightness, long contrast, long sharpness) {
    s.writeA(brightness).wait(50).cmd(147);
    s.writeA(contrast).wait(50).cmd(148);
    s.writeA(sharpness).wait(50).cmd(151);
}
// Unlike picture(), this sequence also waits after its command. The zoom presets send the same
// position and command 157 without either wait.
void zoomRestore(Script& s, long position) {
    s.writeA(position).wait(100).cmd(157).wait(100);
}

// The cast turns the signed difference type of std::count into int, so the result compares
// directly with the int counts in the case tables.
int countOf(const std::vector<int>& codes, int code) {
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

// An empty subclass gives the plain tests their own suite name. The parameterized suites below
// derive from ModuleFixture separately.
class CameraModuleTest : public ModuleFixture {};

// --- Init_Camera -------------------------------------------------------------------------------

TEST_F(CameraModuleTest, InitCameraWithAReadyModuleAsksOnceAndProgramsIt) {
    // Both flash bases start at -1, so the 210 and 155 checked below can only have been written by
    // Init_Camera.
    state.m_FlashRedBase = state.m_FlashBlueBase = -1;
    // The script counts its expected times from the simulated clock, so it has to be built before
    // the call under test moves that clock.
    Script s(nowMs());
    s.wait(50).cmd(137).wait(100).readB(175);
    // The answer 2 means autofocus is already on, so no command 9 follows. In the dead-module test
    // below the answer is 0 and the switching loop runs.
    s.cmd(170).wait(100).readA(2).wait(100);
    autoWhiteBalance(s, 72);
    picture(s, 124, 64, 149);
    zoomRestore(s, 37);

    camera.Init_Camera();

    expectRequests(s);
    EXPECT_EQ(countOf(commandCodes(), 137), 1);
    EXPECT_TRUE(notice.recorded.entries.empty());
    EXPECT_EQ(state.m_FlashRedBase, 210);
    EXPECT_EQ(state.m_FlashBlueBase, 155);
    // The simulated lens really moved: command 157 took the 37 that was last written to A.
    EXPECT_EQ(head.zoom, 37);
}

TEST_F(CameraModuleTest, InitCameraWithADeadModuleReportsBothFailuresAndGoesOn) {
    // Both checks fail in the same run, which shows that the first failure does not keep the
    // second check from being made.
    head.readyOnQuery = ScriptedModule::kNever;
    head.focusOnAfter = ScriptedModule::kNever;
    Script s(nowMs());
    s.wait(50);
    // Ten queries of 100 ms after the initial 50 ms put the end of the ready check at 1050 ms.
    for (int i = 0; i < 10; ++i) {
        s.cmd(137).wait(100).readB(0);
    }
    // The mark holds the position after the tenth answer has been read and before the first
    // command 170. Both error 101 notices must come exactly there.
    const std::size_t readyFailedAt = s.mark();
    s.cmd(170).wait(100).readA(0).wait(100);
    // A pass takes 100 + 100 + 5 = 205 ms, so ten passes take 2050 ms. The query before the loop
    // is the one that finds autofocus off, which makes eleven commands 170 in all.
    for (int i = 0; i < 10; ++i) {
        s.cmd(9).wait(100).cmd(170).wait(100).readA(0).wait(5);
    }
    const std::size_t focusFailedAt = s.mark();
    // Neither failure ends the initialization: white balance, picture and zoom are sent just as
    // they are to a ready module.
    autoWhiteBalance(s, 72);
    picture(s, 124, 64, 149);
    zoomRestore(s, 37);

    camera.Init_Camera();

    expectRequests(s);
    // The order inside each pair matters: error 101 beeps before its box, while the autofocus
    // failure shows its box before it beeps.
    const std::vector<Entry> expected = {kError101Beep, kError101Box, kFocusBox, kFocusBeep};
    EXPECT_EQ(notice.recorded.entries, expected);
    // One position per notice, parallel to the list above; a notice added to one list needs its
    // entry in the other.
    const std::vector<std::size_t> at = {readyFailedAt, readyFailedAt, focusFailedAt,
                                         focusFailedAt};
    EXPECT_EQ(notice.at, at) << "where in the request sequence each notice came";
    EXPECT_EQ(state.m_FlashRedBase, 210);
    EXPECT_EQ(state.m_FlashBlueBase, 155);
}

// The ready check: how many queries a module that becomes ready at query n gets.
struct ReadyCase {
    // Counted from 1: with 2, the first query is answered not ready and the second ready. kNever
    // stands for a module that stays not ready.
    int readyOnQuery;
    int queries;
    bool fails;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// ReadyCase; otherwise a failing case is reported as raw bytes.
void PrintTo(const ReadyCase& c, std::ostream* os) {
    *os << "ready on query " << c.readyOnQuery;
}

// WithParamInterface is bound to one parameter type, which is why each case table has a fixture
// class of its own.
class InitReady : public ModuleFixture, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(InitReady, QueriesUntilReadyAndGivesUpAfterTheTenth) {
    const ReadyCase c = GetParam();
    head.readyOnQuery = c.readyOnQuery;
    camera.Init_Camera();

    const auto codes = commandCodes();
    EXPECT_EQ(countOf(codes, 137), c.queries);
    // The queries are 100 ms apart, and the autofocus query follows the last one's answer.
    std::vector<double> times;
    // The code is searched as text in the entry's extra field. The comma at the end of the pattern
    // keeps a longer number that begins with 137 from matching.
    for (const auto& e : log->entries()) {
        if (e.op == "command" && e.extra.find("\"code\":137,") != std::string::npos) {
            times.push_back(e.tMs);
        }
    }
    // The loop starts at 1 because it compares neighbours; a case with a single query has no gap
    // to check.
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_DOUBLE_EQ(times[i] - times[i - 1], 100.0) << "query " << i;
    }
    // The ready queries fill indexes 0 to queries - 1, so the first command 170 must have the
    // index c.queries, for example 9 after nine queries. If no 170 were sent, the index would be
    // the size of the list.
    const auto first170 = std::find(codes.begin(), codes.end(), 170) - codes.begin();
    EXPECT_EQ(first170, c.queries);
    if (c.fails) {
        // The parentheses around the vector are needed: the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        EXPECT_EQ(notice.recorded.entries, (std::vector<Entry>{kError101Beep, kError101Box}));
    } else {
        EXPECT_TRUE(notice.recorded.entries.empty());
    }
}

// The cases 9 and 10 lie on either side of the limit: an answer of ready to query 9 still counts,
// while one to query 10 ends in error 101.
INSTANTIATE_TEST_SUITE_P(Module, InitReady,
                         ::testing::Values(ReadyCase{1, 1, false}, ReadyCase{2, 2, false},
                                           ReadyCase{9, 9, false},
                                           // The tenth answer is read but no longer looked at.
                                           ReadyCase{10, 10, true},
                                           ReadyCase{ScriptedModule::kNever, 10, true}));

// The autofocus check: how often autofocus is switched on when it comes on after n commands 9.
struct FocusCase {
    // The number of commands 9 the module needs before it reports autofocus on; 0 means it is on
    // at the first query.
    int focusOnAfter;
    int commands9;
    bool fails;
};

void PrintTo(const FocusCase& c, std::ostream* os) {
    *os << "autofocus on after " << c.focusOnAfter << " commands 9";
}

class InitFocus : public ModuleFixture, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(InitFocus, SwitchesAutofocusOnUntilReportedAndGivesUpAfterTen) {
    const FocusCase c = GetParam();
    head.focusOnAfter = c.focusOnAfter;
    camera.Init_Camera();

    // The ready module takes one command 137 at index 0 and the first 170 at index 1, then each
    // pass adds a 9 and a 170. White balance therefore starts at index 2 + 2n, which is 20 for
    // nine passes; the last check of this test relies on that.
    const auto codes = commandCodes();
    EXPECT_EQ(countOf(codes, 9), c.commands9);
    // One query comes before the first pass and one in each pass, so nine passes make ten queries.
    EXPECT_EQ(countOf(codes, 170), c.commands9 + 1);
    // Each pass takes 205 ms.
    std::vector<double> times;
    for (const auto& e : log->entries()) {
        // The comma matters even more here: without it the pattern would also match any code from
        // 90 to 99.
        if (e.op == "command" && e.extra.find("\"code\":9,") != std::string::npos) {
            times.push_back(e.tMs);
        }
    }
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_DOUBLE_EQ(times[i] - times[i - 1], 205.0) << "pass " << i;
    }
    if (c.fails) {
        EXPECT_EQ(notice.recorded.entries, (std::vector<Entry>{kFocusBox, kFocusBeep}));
    } else {
        EXPECT_TRUE(notice.recorded.entries.empty());
    }
    // White balance follows in every case.
    EXPECT_EQ(codes[static_cast<std::size_t>(1 + 2 * c.commands9 + 1)], 12);
}

INSTANTIATE_TEST_SUITE_P(Module, InitFocus,
                         ::testing::Values(FocusCase{0, 0, false}, FocusCase{1, 1, false},
                                           FocusCase{9, 9, false},
                                           // The tenth pass is made without a test.
                                           FocusCase{10, 10, true},
                                           FocusCase{ScriptedModule::kNever, 10, true}));

// --- Detect_CameraType -------------------------------------------------------------------------

TEST_F(CameraModuleTest, DetectAsksTwiceWithItsWaits) {
    Script s(nowMs());
    // The detection takes 200 + 50 + 200 = 450 ms, and there is no wait after the second answer.
    s.cmd(152).wait(200).readA(14).wait(50).cmd(152).wait(200).readA(14);
    camera.Detect_CameraType();
    expectRequests(s);
    EXPECT_EQ(state.m_CameraType, 5);
}

struct TypeCase {
    std::uint16_t first;   // the answer that is dropped
    std::uint16_t second;  // the answer that counts
    // The expected m_CameraType, where 0 means that no known type was found. The answer 64 also
    // gives 0 although it raises the message.
    int type;
    bool enhancedZoomMessage;
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << "answers " << c.first << ", " << c.second;
}

class DetectType : public ModuleFixture, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(DetectType, MapsTheSecondAnswer) {
    const TypeCase c = GetParam();
    head.typeAnswers = {c.first, c.second};
    // 99 is not a result the table expects, so a case that expects 0 proves that the detection
    // assigned it and did not just leave an old value.
    state.m_CameraType = 99;
    camera.Detect_CameraType();
    EXPECT_EQ(state.m_CameraType, c.type);
    if (c.enhancedZoomMessage) {
        EXPECT_EQ(notice.recorded.entries, std::vector<Entry>{kEnhancedZoomBox});
        // The position equals the final size of the log, so the box comes after the last request
        // and nothing is sent behind it.
        EXPECT_EQ(notice.at, std::vector<std::size_t>{log->entries().size()});
    } else {
        EXPECT_TRUE(notice.recorded.entries.empty());
    }
}

// The answers are matched exactly and not by range: 2 is known but its neighbours 1 and 3 are not,
// and 63 gives 0 between 62 and 64.
INSTANTIATE_TEST_SUITE_P(
    Module, DetectType,
    ::testing::Values(TypeCase{2, 2, 1, false}, TypeCase{8, 8, 4, false},
                      TypeCase{13, 13, 4, false}, TypeCase{14, 14, 5, false},
                      TypeCase{26, 26, 3, false}, TypeCase{27, 27, 3, false},
                      TypeCase{62, 62, 3, false}, TypeCase{64, 64, 0, true},
                      TypeCase{0, 0, 0, false}, TypeCase{1, 1, 0, false}, TypeCase{3, 3, 0, false},
                      TypeCase{63, 63, 0, false}, TypeCase{65535, 65535, 0, false},
                      // Only the second answer counts, for the type and for the message.
                      TypeCase{14, 0, 0, false}, TypeCase{0, 8, 4, false},
                      TypeCase{64, 14, 5, false}, TypeCase{14, 64, 0, true}));

TEST_F(CameraModuleTest, DetectWithTheFlashOffShowsNA) {
    settings.m_FlashCapture = 0;
    // A distance from an earlier type is set first, so the test shows that the old text is
    // replaced.
    state.m_SubjectDistance = " 4 Feet";
    camera.Detect_CameraType();
    EXPECT_EQ(state.m_SubjectDistance, "NA");
}

TEST_F(CameraModuleTest, DetectWithTheFlashOnShowsTheDistanceOfTheFoundType) {
    settings.m_FlashCapture = 1;
    settings.m_FlashIrisLevel = 17;
    // A single entry answers both queries of the detection. The answer 14 gives type 5, and type 5
    // at level 17 gives the text and the band checked below.
    head.typeAnswers = {14};
    camera.Detect_CameraType();
    EXPECT_EQ(state.m_SubjectDistance, " 4 Feet");
    EXPECT_EQ(state.m_FlashDistanceBand, 4);
    EXPECT_EQ(trace.back(), "show");
}

struct StartUpTypeCase {
    std::vector<std::uint16_t> answers;
    bool found;
    // Each detection run asks twice, so 2 stands for one run and 4 for two.
    int typeQueries;
    // One box for each run whose second answer is 64, so a module that keeps answering 64 causes
    // two.
    int messages;
};

void PrintTo(const StartUpTypeCase& c, std::ostream* os) {
    *os << "answers";
    for (const auto a : c.answers) {
        *os << " " << a;
    }
}

class StartUpDetection : public ModuleFixture,
                         public ::testing::WithParamInterface<StartUpTypeCase> {};

TEST_P(StartUpDetection, RunsASecondTimeOnlyWhenTheFirstFindsNothing) {
    const StartUpTypeCase& c = GetParam();
    head.typeAnswers = c.answers;
    EXPECT_EQ(camera.detectCameraTypeForStartUp(), c.found);
    EXPECT_EQ(head.typeQueries, c.typeQueries);
    EXPECT_EQ(static_cast<int>(notice.recorded.entries.size()), c.messages);
    // The return value and the stored type must agree: true goes with a nonzero type, false with
    // 0.
    EXPECT_EQ(state.m_CameraType != 0, c.found);
}

// With 0, 0, 0, 8 the first run goes by the second answer and finds nothing, and the second run
// goes by the fourth, where 8 gives type 4.
INSTANTIATE_TEST_SUITE_P(Module, StartUpDetection,
                         ::testing::Values(StartUpTypeCase{{14}, true, 2, 0},
                                           StartUpTypeCase{{0, 0, 0, 8}, true, 4, 0},
                                           StartUpTypeCase{{0}, false, 4, 0},
                                           StartUpTypeCase{{64}, false, 4, 2}));

// --- Restore_WhiteBalance, Restore_Picture -----------------------------------------------------

struct WhiteCase {
    std::int32_t autoWhite;
    // A plain function pointer accepts only lambdas without captures, so the numbers in the case
    // table are written out and must be changed together with the settings in the test body.
    void (*expected)(Script&);
};

void PrintTo(const WhiteCase& c, std::ostream* os) {
    *os << "m_AutoWhite " << c.autoWhite;
}

class WhiteBalance : public ModuleFixture, public ::testing::WithParamInterface<WhiteCase> {};

TEST_P(WhiteBalance, SendsTheModesSequence) {
    settings.m_AutoWhite = GetParam().autoWhite;
    settings.m_ChromaLevel = 80;
    // Each gain sent is the sum of offset and lock gain: red 5 + 100 = 105, blue -3 + 60 = 57.
    // Only manual mode, m_AutoWhite 1, sends them.
    settings.m_RedPreviewOffset = 5;
    settings.m_RedLockGain = 100;
    settings.m_BluePreviewOffset = -3;
    settings.m_BlueLockGain = 60;
    Script s(nowMs());
    GetParam().expected(s);
    camera.Restore_WhiteBalance();
    expectRequests(s);
}

INSTANTIATE_TEST_SUITE_P(Module, WhiteBalance,
                         ::testing::Values(WhiteCase{0, [](Script& s) { autoWhiteBalance(s, 80); }},
                                           // Manual: the red gain twice in a row with the same
                                           // value, then the blue gain.
                                           WhiteCase{1,
                                                     [](Script& s) {
                                                         s.cmd(12).wait(200);
                                                         s.writeA(105).wait(100).cmd(142).wait(50);
                                                         s.writeA(105).wait(100).cmd(142).wait(50);
                                                         s.writeB(57).wait(100).cmd(143).wait(50);
                                                         s.writeA(80).wait(50).cmd(146).wait(100);
                                                     }},
                                           WhiteCase{2, [](Script& s) { s.cmd(12).wait(200); }},
                                           WhiteCase{-1, [](Script& s) { s.cmd(12).wait(200); }}));

// Signed overflow is undefined in C++, so the expected values depend on the sums being formed in
// unsigned or wider arithmetic.
TEST_F(CameraModuleTest, ManualGainsFromHandEditedSettingsWrapInsteadOfOverflowing) {
    settings.m_AutoWhite = 1;
    settings.m_RedPreviewOffset = std::numeric_limits<std::int32_t>::max();
    settings.m_RedLockGain = 3;  // 0x80000002: the module takes the low 16 bits
    settings.m_BluePreviewOffset = std::numeric_limits<std::int32_t>::min();
    settings.m_BlueLockGain = -1;  // 0x7FFFFFFF
    camera.Restore_WhiteBalance();
    const auto& e = log->entries();
    // ASSERT stops the test here when the log is too short, before e[8] is read past its end. A
    // command takes two log entries and a wait none: command 12 is at 0 and 1, the red writes at 2
    // and 5, each followed by a command 142, and the blue write at 8.
    ASSERT_GE(e.size(), 9u);
    EXPECT_EQ(e[2].op, "write");
    EXPECT_EQ(e[2].reg, 26u);
    EXPECT_EQ(e[2].value, 2);
    EXPECT_EQ(e[8].op, "write");
    EXPECT_EQ(e[8].reg, 4u);
    // The low 16 bits of 0x7FFFFFFF are 0xFFFF, which is 65535.
    EXPECT_EQ(e[8].value, 65535);
}

struct SharpnessCase {
    std::int32_t aperture;
    long code;
};

void PrintTo(const SharpnessCase& c, std::ostream* os) {
    *os << "m_Aperature " << c.aperture;
}

class PictureRestore : public ModuleFixture, public ::testing::WithParamInterface<SharpnessCase> {};

TEST_P(PictureRestore, SendsBrightnessContrastAndTheSharpnessCode) {
    settings.m_Brightness = 130;
    settings.m_Contrast = 70;
    settings.m_Aperature = GetParam().aperture;
    Script s(nowMs());
    picture(s, 130, 70, GetParam().code);
    camera.Restore_Picture();
    expectRequests(s);
}

// The codes follow no formula: they go from 144 up to 151 and then down to 145 in uneven steps, so
// the setting indexes a table. Negative values must be caught as well as those above 5.
INSTANTIATE_TEST_SUITE_P(Module, PictureRestore,
                         ::testing::Values(SharpnessCase{0, 144}, SharpnessCase{1, 151},
                                           SharpnessCase{2, 150}, SharpnessCase{3, 149},
                                           SharpnessCase{4, 147}, SharpnessCase{5, 145},
                                           // Outside the table: the factory setting 3.
                                           SharpnessCase{6, 149}, SharpnessCase{-1, 149},
                                           SharpnessCase{1000000, 149}));

// --- Zoom ----------------------------------------------------------------------------------------

TEST_F(CameraModuleTest, RestoreZoomDrivesToTheStoredPosition) {
    settings.m_ZoomPosition = 1234;
    Script s(nowMs());
    zoomRestore(s, 1234);
    camera.Restore_Zoom();
    expectRequests(s);
    EXPECT_EQ(head.zoom, 1234);
}

TEST_F(CameraModuleTest, ReadZoomPositionStoresTheAnswerInBothMembers) {
    head.zoom = 412;
    // A different old value shows that the automatic position is overwritten too.
    settings.m_ZoomAutoPosition = 5;
    Script s(nowMs());
    // A is set to 0 before command 155, and the position comes back in the same register 100 ms
    // later.
    s.writeA(0).cmd(155).wait(100).readA(412);
    camera.Read_ZoomPosition();
    expectRequests(s);
    EXPECT_EQ(settings.m_ZoomPosition, 412);
    EXPECT_EQ(settings.m_ZoomAutoPosition, 412);
}

// Zero is a valid position and must be stored like any other; it must not be taken for a missing
// answer.
TEST_F(CameraModuleTest, ReadZoomPositionOfALensAtZeroStoresZero) {
    head.zoom = 0;
    settings.m_ZoomAutoPosition = 5;
    camera.Read_ZoomPosition();
    EXPECT_EQ(settings.m_ZoomPosition, 0);
    EXPECT_EQ(settings.m_ZoomAutoPosition, 0);
}

TEST_F(CameraModuleTest, ReadZoomPositionWithTheCameraClosedKeepsTheStoredPosition) {
    Close_Camera();
    // The two values differ, so the test would also notice one member being copied into the other.
    settings.m_ZoomPosition = 37;
    settings.m_ZoomAutoPosition = 36;
    camera.Read_ZoomPosition();
    EXPECT_EQ(settings.m_ZoomPosition, 37);
    EXPECT_EQ(settings.m_ZoomAutoPosition, 36);
}

TEST_F(CameraModuleTest, ZoomRestoredThenReadBackComesRoundTrip) {
    settings.m_ZoomPosition = 777;
    camera.Restore_Zoom();
    // Clearing the setting makes sure that the 777 below comes from the lens and not from the
    // value stored before.
    settings.m_ZoomPosition = 0;
    camera.Read_ZoomPosition();
    EXPECT_EQ(settings.m_ZoomPosition, 777);
}

// --- Streams -------------------------------------------------------------------------------------

TEST_F(CameraModuleTest, SetupStreamProgramsA640x480CompressedStreamWithoutWaits) {
    Script s(nowMs());
    // Properties 36 (read from the link's own record), 13 and 9 reach no register.
    s.write(29, 640).write(30, 480).write(27, 640).write(28, 480).write(31, 0).write(32, 0);
    // The stream is switched on by the last write, register 6 set to 1, after size and compression
    // have been programmed.
    s.upload(25).write(10, 16).write(6, 1);

    camera.Setup_Stream();

    expectRequests(s);
    // The trace records the property calls and the script the register requests that result.
    // Property 10, for instance, becomes the upload and the write to register 10.
    const std::vector<std::string> properties = {
        "get 36",  "set 31 640", "set 32 480", "set 33 640", "set 34 480", "set 2 0",
        "set 3 0", "set 13 2",   "set 9 1",    "set 10 75",  "set 8 1"};
    EXPECT_EQ(trace, properties);
    EXPECT_TRUE(device->streaming());
}

TEST_F(CameraModuleTest, RestoreLiveStreamWithTheFlashOffSendsOnlyTheFourStreamProperties) {
    settings.m_FlashCapture = 0;
    camera.Setup_Stream();
    // The setup is only there to have a running stream. Its requests and trace are dropped so that
    // the checks see the restore alone, and the script is built after that.
    clearRecords();
    Script s(nowMs());
    // The running stream is stopped first, reprogrammed and then started again.
    s.write(6, 0).upload(25).write(10, 16).write(6, 1);

    camera.Restore_LiveStream();

    expectRequests(s);
    EXPECT_EQ(trace, (std::vector<std::string>{"set 8 0", "set 9 1", "set 10 75", "set 8 1"}));
    EXPECT_TRUE(device->streaming());
}

TEST_F(CameraModuleTest, RestoreLiveStreamAfterAFlashSwitchesItOffAndRestoresWhiteBalance) {
    settings.m_FlashCapture = 1;
    settings.m_ChromaLevel = 90;
    camera.Setup_Stream();
    clearRecords();
    Script s(nowMs());
    // The flash commands come before the stream is stopped, and white balance follows only 100 ms
    // after the restart.
    s.cmd(137).wait(100).cmd(141);
    s.write(6, 0).upload(25).write(10, 16).write(6, 1);
    s.wait(100);
    autoWhiteBalance(s, 90);

    camera.Restore_LiveStream();

    expectRequests(s);
    EXPECT_TRUE(device->streaming());
}

// --- Presets -------------------------------------------------------------------------------------

struct PresetCase {
    void (CameraModule::*click)();
    // Counted from 0, as in m_ZoomPreset; the printed case name adds 1.
    int preset;
    std::vector<std::string> trace;
};

void PrintTo(const PresetCase& c, std::ostream* os) {
    *os << "Preset " << c.preset + 1;
}

class ZoomPreset : public ModuleFixture, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(ZoomPreset, DrivesToTheStoredPositionAtOnceEvenWhenTheZoomIsLocked) {
    // The positions are 11 times the button number, so the expected lens position can be computed
    // as 11 * (preset + 1), for example 22 for preset index 1.
    settings.m_ZoomPreset1 = 11;
    settings.m_ZoomPreset2 = 22;
    settings.m_ZoomPreset3 = 33;
    // 3 is none of the indexes 0 to 2, so each handler must have stored its own.
    settings.m_ZoomPreset = 3;
    settings.m_LockZoom = 1;
    const double start = nowMs();

    (camera.*GetParam().click)();

    EXPECT_EQ(settings.m_ZoomPreset, GetParam().preset);
    EXPECT_EQ(trace, GetParam().trace);
    EXPECT_EQ(head.zoom, 11 * (GetParam().preset + 1));
    EXPECT_DOUBLE_EQ(nowMs(), start) << "no preset waits";
}

// The three handlers differ in which buttons they uncheck and in whether "take" and "show" occur,
// so merging them into one routine would change the traces. In each, the position is set before
// command 157.
INSTANTIATE_TEST_SUITE_P(
    Module, ZoomPreset,
    ::testing::Values(
        PresetCase{&CameraModule::OnZoomPreset1,
                   0,
                   {"set 29 11", "set 11 157", "check 1208 off", "check 1209 off"}},
        PresetCase{&CameraModule::OnZoomPreset2,
                   1,
                   {"take", "check 1207 off", "set 29 22", "set 11 157", "show"}},
        PresetCase{&CameraModule::OnZoomPreset3, 2, {"take", "set 29 33", "set 11 157", "show"}}));

TEST_F(CameraModuleTest, PresetNeverStoredSendsZero) {
    settings.m_ZoomPreset2 = 0;
    // The lens starts away from 0, so the test shows that a stored 0 is sent as a real position
    // and not skipped.
    head.zoom = 500;
    camera.OnZoomPreset2();
    EXPECT_EQ(head.zoom, 0);
}

// --- Subject distance and band ---------------------------------------------------------------

TEST_F(CameraModuleTest, SubjectDistanceFollowsTypeAndLevelAndAlwaysShowsTheControls) {
    state.m_CameraType = 5;
    settings.m_FlashIrisLevel = 1;
    camera.Update_SubjectDistance();
    EXPECT_EQ(state.m_SubjectDistance, "Under 3 Inches ");
    EXPECT_EQ(trace, std::vector<std::string>{"show"});

    // Level 0 (DARKER pressed down to 0) keeps the previous text and band.
    state.m_FlashDistanceBand = 6;
    settings.m_FlashIrisLevel = 0;
    camera.Update_SubjectDistance();
    EXPECT_EQ(state.m_SubjectDistance, "Under 3 Inches ");
    EXPECT_EQ(state.m_FlashDistanceBand, 6);
    EXPECT_EQ(trace, (std::vector<std::string>{"show", "show"}));
}

TEST_F(CameraModuleTest, SubjectDistanceLeavesTheTextForTypesWithoutATable) {
    settings.m_FlashIrisLevel = 17;
    // The text and band are set again for each type, so a change made for one type cannot hide in
    // the next.
    for (const int type : {0, 2, 6}) {
        state.m_CameraType = type;
        state.m_SubjectDistance = "NA";
        state.m_FlashDistanceBand = 2;
        camera.Update_SubjectDistance();
        EXPECT_EQ(state.m_SubjectDistance, "NA") << "type " << type;
        EXPECT_EQ(state.m_FlashDistanceBand, 2) << "type " << type;
    }
    // Type 5 does have a table, so here it is the level 33 that leaves the text alone.
    settings.m_FlashIrisLevel = 33;
    state.m_CameraType = 5;
    camera.Update_SubjectDistance();
    EXPECT_EQ(state.m_SubjectDistance, "NA");
}

TEST_F(CameraModuleTest, ZoomRev2StartsInBand1AtLevel11AndTheReadoutGivesBand3AtLevel12) {
    state.m_CameraType = 3;
    settings.m_FlashIrisLevel = 11;
    camera.Set_FlashDistanceBand();
    EXPECT_EQ(state.m_FlashDistanceBand, 1);
    // At level 11 the readout agrees with the start-up band; only the step to 12 changes it,
    // straight from 1 to 3.
    camera.Update_SubjectDistance();
    EXPECT_EQ(state.m_SubjectDistance, " 2.3 Feet");
    EXPECT_EQ(state.m_FlashDistanceBand, 1);
    settings.m_FlashIrisLevel = 12;  // one IRIS press
    camera.Update_SubjectDistance();
    EXPECT_EQ(state.m_SubjectDistance, " 2.5 Feet ");
    EXPECT_EQ(state.m_FlashDistanceBand, 3);
}

TEST_F(CameraModuleTest, PtzRev2KeepsItsStartUpBandWhateverTheLevel) {
    state.m_CameraType = 4;
    settings.m_FlashIrisLevel = 8;
    camera.Set_FlashDistanceBand();
    EXPECT_EQ(state.m_FlashDistanceBand, 2);
    // The loop has to run downwards: the text checked after it is the one from level 1, which
    // level 0 leaves in place.
    for (int level = 32; level >= 0; --level) {
        settings.m_FlashIrisLevel = level;
        camera.Update_SubjectDistance();
        EXPECT_EQ(state.m_FlashDistanceBand, 2) << "level " << level;
    }
    EXPECT_EQ(state.m_SubjectDistance, "Under 1.2 Feet ");  // level 1; level 0 kept it
}

TEST_F(CameraModuleTest, StartUpBandLeavesTheBandForOtherTypesAndLevels) {
    const struct {
        int type;
        int level;
    } cases[] = {{0, 17}, {1, 17}, {2, 17}, {3, -1}, {4, 33}, {5, 1000}};
    // Types 0 to 2 get no start-up band even at the valid level 17, while types 3 to 5 are tried
    // with levels outside the range. The band 7 set beforehand must survive in each case.
    for (const auto& c : cases) {
        state.m_CameraType = c.type;
        settings.m_FlashIrisLevel = c.level;
        state.m_FlashDistanceBand = 7;
        camera.Set_FlashDistanceBand();
        EXPECT_EQ(state.m_FlashDistanceBand, 7) << "type " << c.type << " level " << c.level;
    }
}

}  // namespace
}  // namespace korvane::control
