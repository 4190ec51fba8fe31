// The portrait-quality check on stills taken through the real capture path from the simulated
// camera, each posing one fault on purpose; and the verdict's bands and reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "control/face_finder.h"
#include "control/tests/missing_module.h"
#include "quality/portrait_quality.h"
#include "quality/tests/posed_capture.h"

namespace korvane::quality {
namespace {

// Takes posed pictures of a simulated scene through the capture sequence and compares the
// resulting assessment with what the pose should cause. Most tests use a fixture built on
// PosedCapture: take() yields the still, the sequence holds its assessment, and the settings,
// notice and output directory let a test steer and observe saving. The tests of a missing module
// and of unusable pictures build their own checker instead. Scene and focus cases come from the
// parameter lists at the end, and this helper prints all measures so that a failed expectation
// shows its neighbours too.
std::string table(const Assessment& a) {
    std::ostringstream out;
    for (const Measure& m : a.measures) {
        char line[200];
        // snprintf cuts a line at 199 characters plus the terminator, so a very long reason loses
        // its tail and its newline.
        std::snprintf(line, sizeof line, "%-22s %10.3f %-5s %s\n", measureKey(m.id), m.value,
                      verdictName(m.verdict), m.reason.c_str());
        out << line;
    }
    return out.str();
}

// One simulated scene and the measures it must fail (none: every measure passes).
struct SceneCase {
    // Becomes the test's name suffix, so it must be unique in the list and hold only letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    sim::Pose pose;
    // The list need not be complete: a further measure may fail without breaking the case, unless
    // it stands in passes.
    std::vector<MeasureId> fails;
    // Where the head points: the passport framing, or for the background wider, so that a tight
    // crop of the head does not hide it.
    testing::HeadPlace place{};
    // Measures that must pass all the same (the fault's neighbours).
    std::vector<MeasureId> passes{};
};
// GoogleTest finds this overload through the argument's namespace and prints the case by name
// instead of dumping its bytes.
void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts from the default pose, so each entry in the scene list states only what differs from it.
// The parameter is a plain function pointer, so the lambdas passed here cannot capture anything.
sim::Pose posed(void (*change)(sim::Pose&)) {
    sim::Pose p;
    change(p);
    return p;
}

// WithParamInterface adds GetParam() to a fixture that already is a GoogleTest test; TestWithParam
// would bring in a second Test base. The leading colons matter, since a plain testing:: here
// reaches the project's own helpers.
class PortraitQualityTest : public testing::PosedCapture,
                            public ::testing::WithParamInterface<SceneCase> {};

TEST_P(PortraitQualityTest, EachFaultFailsItsMeasure) {
    const SceneCase& c = GetParam();
    const capture::StillImage& still = take(c.pose, c.place);
    ASSERT_TRUE(sequence->reviewing());
    // 364 by 468 is exactly the passport photo's 35 to 45 proportion (both are 7 to 9). The
    // share-based measures depend on this frame, so another size stops the test before any verdict
    // is compared.
    ASSERT_EQ(still.width(), 364);
    ASSERT_EQ(still.height(), 468);
    ASSERT_TRUE(checker.ready());
    ASSERT_TRUE(sequence->lastQuality().has_value());
    const Assessment& a = *sequence->lastQuality();
    std::printf("%s: %s\n%s", c.name, a.summary().c_str(), table(a).c_str());
    // The check saw the finished still.
    EXPECT_EQ(a.width, still.width());
    EXPECT_EQ(a.height, still.height());
    // With no faults listed the demand is strict: a single "check" breaks the case as much as a
    // "fail" does.
    if (c.fails.empty()) {
        for (const Measure& m : a.measures) {
            EXPECT_EQ(m.verdict, Verdict::kPass) << measureKey(m.id) << "\n" << table(a);
        }
        EXPECT_EQ(a.overall, Verdict::kPass);
        EXPECT_EQ(a.summary(), "pass");
    } else {
        for (const MeasureId id : c.fails) {
            EXPECT_EQ(a[id].verdict, Verdict::kFail) << measureKey(id) << "\n" << table(a);
            EXPECT_FALSE(a[id].reason.empty());
        }
        // One failing measure is enough to make the whole still fail, however many others pass.
        EXPECT_EQ(a.overall, Verdict::kFail);
    }
    for (const MeasureId id : c.passes) {
        EXPECT_EQ(a[id].verdict, Verdict::kPass) << measureKey(id) << "\n" << table(a);
    }
}

// The check follows the setting: the badge's looser thresholds, or none at all.
class CheckSettingTest : public testing::PosedCapture {};

TEST_F(CheckSettingTest, BadgeThresholdsOrNoCheck) {
    sim::Pose far;
    // The same scale as the too_far scene, whose head height fails under the passport thresholds.
    far.scale = 1.0 / 1.5;
    settings.m_PortraitCheck = 1;
    take(far);
    ASSERT_TRUE(sequence->lastQuality().has_value());
    // A head that a passport photo finds too small is large enough for a badge.
    EXPECT_NE((*sequence->lastQuality())[MeasureId::kHeadHeight].verdict, Verdict::kFail);
    // Shows that the capture itself handed the badge thresholds to the checker, as the test only
    // changed the setting.
    EXPECT_EQ(checker.thresholds().headHeight.passLow, Thresholds::badge().headHeight.passLow);

    // Leaves the review of the first still, so that the next capture starts afresh.
    sequence->OnDontSave();
    settings.m_PortraitCheck = 2;
    sequence->OnCapture();
    ASSERT_TRUE(sequence->reviewing());
    // The first still did have an assessment, so this also proves that the old result is not
    // carried over to an unchecked still.
    EXPECT_FALSE(sequence->lastQuality().has_value());
}

// "Save" of a failing still: saved at once by default; set up to ask, only on Yes, and No keeps
// the still under review. A passing still is saved without a question.
TEST_F(CheckSettingTest, SaveOfAFailingStillAsksWhenSetUpTo) {
    sim::Pose tilted;
    tilted.roll = 12;
    settings.m_PortraitConfirm = 1;
    take(tilted);
    ASSERT_EQ(sequence->lastQuality()->overall, Verdict::kFail);
    // No has to be tried before Yes: a Yes writes the file and ends the review, leaving nothing to
    // ask about.
    notice.answer = false;
    sequence->OnSave();
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0].kind, platform::RecordingNotice::Entry::Kind::Question);
    EXPECT_NE(notice.entries[0].text.find("Head tilted 12° — level the head"), std::string::npos);
    EXPECT_TRUE(sequence->reviewing());
    EXPECT_FALSE(std::filesystem::exists(dir + "/Korvane.JPG"));
    notice.answer = true;
    sequence->OnSave();
    // The count goes from 1 to 2, so the second save asked again and did not reuse the earlier
    // answer.
    EXPECT_EQ(notice.entries.size(), 2u);
    EXPECT_FALSE(sequence->reviewing());
    EXPECT_TRUE(std::filesystem::exists(dir + "/Korvane.JPG"));
}

// The question is switched on here, so only the passing verdict can be what keeps it away.
TEST_F(CheckSettingTest, SaveWithoutTheSettingOrOfAPassingStillDoesNotAsk) {
    settings.m_PortraitConfirm = 1;
    take(sim::Pose{});
    ASSERT_EQ(sequence->lastQuality()->overall, Verdict::kPass);
    sequence->OnSave();
    EXPECT_TRUE(notice.entries.empty());
    EXPECT_TRUE(std::filesystem::exists(dir + "/Korvane.JPG"));
}

// The confirm setting is left as the fixture has it, and the same 12 degree tilt that raises the
// question above is saved directly.
TEST_F(CheckSettingTest, SaveOfAFailingStillWithoutTheSettingDoesNotAsk) {
    sim::Pose tilted;
    tilted.roll = 12;
    take(tilted);
    ASSERT_EQ(sequence->lastQuality()->overall, Verdict::kFail);
    sequence->OnSave();
    EXPECT_TRUE(notice.entries.empty());
    EXPECT_TRUE(std::filesystem::exists(dir + "/Korvane.JPG"));
}

// Sharpness against the simulator's focus: each defocus (window pixels) and its verdict.
struct FocusCase {
    double defocus;
    Verdict verdict;
};
// Needs only the defocus and the expected verdict per case; the rest of the pose keeps its
// defaults.
class SharpnessTest : public testing::PosedCapture,
                      public ::testing::WithParamInterface<FocusCase> {};

TEST_P(SharpnessTest, FollowsTheFocus) {
    sim::Pose p;
    p.defocus = GetParam().defocus;
    take(p);
    ASSERT_TRUE(sequence->lastQuality().has_value());
    const Measure m = (*sequence->lastQuality())[MeasureId::kSharpness];
    EXPECT_EQ(m.verdict, GetParam().verdict) << m.value;
    std::printf("defocus %.0f: %.1f\n", GetParam().defocus, m.value);
}

// The face finder and the live check share the cascades (and their working buffers) with the
// check of the stills: searches of other pictures in between change nothing of a still's measures.
TEST_F(CheckSettingTest, SearchesInBetweenChangeNothing) {
    const capture::StillImage& still = take(sim::Pose{});
    ASSERT_TRUE(sequence->lastQuality().has_value());
    // Kept by value, so the first result is still there to compare with after the later checks.
    const Assessment first = *sequence->lastQuality();
    // The finder takes rows bottom-up, as the camera's frames are stored.
    std::vector<std::uint8_t> frame(still.rowBytes() * still.height());
    for (int y = 0; y < still.height(); ++y) {
        std::copy_n(still.row(y), still.rowBytes(),
                    frame.data() + (still.height() - 1 - y) * still.rowBytes());
    }
    control::FaceFinder finder;
    ASSERT_TRUE(finder.loaded());
    EXPECT_TRUE(
        finder.find(frame.data(), still.width(), still.height(), still.rowBytes()).has_value());
    // A second checker with the default module, so it works through the same shared cascades as
    // the finder.
    PortraitChecker live;
    const Assessment liveCheck = live.check(viewOf(still), Scope::kLive);
    EXPECT_EQ(liveCheck[MeasureId::kFaceCount].value, 1.0);
    const Assessment again = checker.check(viewOf(still));
    for (const Measure& m : first.measures) {
        const Measure& n = again[m.id];
        EXPECT_EQ(n.measured, m.measured) << measureKey(m.id);
        // The comparison is exact, without a tolerance, because the same pixels must give the same
        // numbers. NaN never equals itself, so two NaN values are accepted as a match separately.
        EXPECT_TRUE(n.value == m.value || (std::isnan(n.value) && std::isnan(m.value)))
            << measureKey(m.id) << " " << m.value << " then " << n.value;
        EXPECT_EQ(n.verdict, m.verdict) << measureKey(m.id);
    }
    EXPECT_EQ(again.overall, first.overall);
}

// Without the face module nothing is measured: every measure says why, the verdict is "check",
// and the module's file is named.
class WithoutTheModule : public ::testing::TestWithParam<control::testing::MissingModule> {};

TEST_P(WithoutTheModule, NothingIsMeasured) {
    const testsupport::TempDir dir("korvane-quality-module");
    const std::string file = control::testing::missingModuleFile(GetParam(), dir);
    ASSERT_FALSE(file.empty());
    // A module object of the test's own, so the shared one that other tests load is not involved.
    control::FaceModule module(file);
    PortraitChecker checker(Thresholds::passport(), module);
    EXPECT_FALSE(checker.ready());
    EXPECT_EQ(checker.missingFile(), file);
    // A well-formed picture of 364 * 468 * 3 = 511056 bytes, so the outcome can only come from the
    // module and not from the image.
    const std::vector<std::uint8_t> grey(364 * 468 * 3, 200);
    const Assessment a = checker.check({grey.data(), 364, 468, 364 * 3});
    EXPECT_EQ(a.overall, Verdict::kCheck);
    for (const Measure& m : a.measures) {
        EXPECT_FALSE(m.measured) << measureKey(m.id);
        EXPECT_EQ(m.verdict, Verdict::kCheck) << measureKey(m.id);
        EXPECT_EQ(m.reason, "Face detector missing — cannot check") << measureKey(m.id);
    }
    EXPECT_FALSE(a.geometry.face);
}

// Without a name generator GoogleTest numbers these cases 0 to 2 in list order.
INSTANTIATE_TEST_SUITE_P(Modules, WithoutTheModule,
                         ::testing::Values(control::testing::MissingModule::kNoFile,
                                           control::testing::MissingModule::kNotSharedObject,
                                           control::testing::MissingModule::kNoEntries));

// An unusable picture is told apart from a missing module.
TEST(PortraitChecker, UnusablePicturesAreNotChecked) {
    PortraitChecker checker;
    // Must hold first, otherwise the reason could name a missing file instead of the picture.
    ASSERT_TRUE(checker.ready());
    EXPECT_EQ(checker.missingFile(), "");
    const std::vector<std::uint8_t> grey(64 * 64 * 3, 200);
    // One defect per view: a null pointer, a zero width, a negative height, and rows of 191 bytes
    // where 64 pixels of 3 bytes need 192.
    for (const ImageView& v :
         {ImageView{nullptr, 64, 64, 192}, ImageView{grey.data(), 0, 64, 192},
          ImageView{grey.data(), 64, -1, 192}, ImageView{grey.data(), 64, 64, 191}}) {
        const Assessment a = checker.check(v);
        EXPECT_EQ(a.overall, Verdict::kCheck);
        EXPECT_EQ(a[MeasureId::kFaceCount].reason, "No picture to check");
    }
    // A usable picture without a face: the count is measured, nothing else.
    const Assessment a = checker.check({grey.data(), 64, 64, 192});
    EXPECT_TRUE(a[MeasureId::kFaceCount].measured);
    EXPECT_EQ(a[MeasureId::kFaceCount].value, 0.0);
    EXPECT_FALSE(a[MeasureId::kHeadHeight].measured);
    // Zero faces is a real finding and fails, whereas a picture that cannot be examined only gives
    // "check".
    EXPECT_EQ(a.overall, Verdict::kFail);
}

// The cases bracket both changes of verdict: pass turns to check between 4 and 5, and check to
// fail between 6 and 8. Moving the sharpness thresholds or altering the simulator's blur means
// choosing these values again.
INSTANTIATE_TEST_SUITE_P(
    Focus, SharpnessTest,
    ::testing::Values(FocusCase{0.0, Verdict::kPass}, FocusCase{4.0, Verdict::kPass},
                      FocusCase{5.0, Verdict::kCheck}, FocusCase{6.0, Verdict::kCheck},
                      FocusCase{8.0, Verdict::kFail}, FocusCase{20.0, Verdict::kFail}));

// The exposure factors are powers of two: 2^-2.5 is about 0.18 of the normal light, 2^1.5 about
// 2.8 times it. The plain_background_wide scene is the control for the cluttered one: with the
// same head place and no clutter the uniformity must pass, so the clutter alone explains the
// other's failure.
INSTANTIATE_TEST_SUITE_P(
    SimulatedScenes, PortraitQualityTest,
    ::testing::Values(
        SceneCase{"well_posed", sim::Pose{}, {}},
        SceneCase{"head_roll", posed([](sim::Pose& p) { p.roll = 12; }), {MeasureId::kRoll}},
        SceneCase{"head_turned", posed([](sim::Pose& p) { p.yaw = 22; }), {MeasureId::kYaw}},
        SceneCase{
            "too_far", posed([](sim::Pose& p) { p.scale = 1.0 / 1.5; }), {MeasureId::kHeadHeight}},
        SceneCase{"too_near", posed([](sim::Pose& p) { p.scale = 1.2; }), {MeasureId::kCrop}},
        SceneCase{
            "off_centre", posed([](sim::Pose& p) { p.offsetX = 0.04; }), {MeasureId::kCentring}},
        SceneCase{"dark",
                  posed([](sim::Pose& p) { p.exposure = std::exp2(-2.5); }),
                  {MeasureId::kExposure}},
        SceneCase{"blown_out",
                  posed([](sim::Pose& p) { p.exposure = std::exp2(1.5); }),
                  {MeasureId::kExposure, MeasureId::kClipping}},
        SceneCase{"side_light",
                  posed([](sim::Pose& p) { p.sideLight = 0.7; }),
                  {MeasureId::kIllumination}},
        SceneCase{"cluttered_background",
                  posed([](sim::Pose& p) { p.clutter = true; }),
                  {MeasureId::kBackgroundUniformity},
                  {0, 66, 2000}},
        SceneCase{"plain_background_wide",
                  sim::Pose{},
                  {MeasureId::kHeadHeight},
                  {0, 66, 2000},
                  {MeasureId::kBackgroundUniformity, MeasureId::kColourCast}},
        SceneCase{"coloured_background",
                  posed([](sim::Pose& p) { p.colouredBackdrop = true; }),
                  {MeasureId::kColourCast}},
        SceneCase{"defocus", posed([](sim::Pose& p) { p.defocus = 10; }), {MeasureId::kSharpness}},
        SceneCase{"second_face",
                  posed([](sim::Pose& p) { p.secondFace = true; }),
                  {MeasureId::kFaceCount}},
        SceneCase{"eyes_closed",
                  posed([](sim::Pose& p) { p.eyesClosed = true; }),
                  {MeasureId::kEyesOpen},
                  {},
                  {MeasureId::kMouthClosed, MeasureId::kRoll, MeasureId::kHeadHeight}},
        SceneCase{"mouth_open",
                  posed([](sim::Pose& p) { p.mouthOpen = true; }),
                  {MeasureId::kMouthClosed},
                  {},
                  {MeasureId::kEyesOpen, MeasureId::kRoll}},
        SceneCase{"glasses", posed([](sim::Pose& p) { p.glasses = true; }), {}},
        SceneCase{"glasses_rolled",
                  posed(
                      [](sim::Pose& p) {
                          // Two changes at once: the roll has to fail while the eye measures still
                          // pass, so neither glasses nor tilt may upset how the eyes are located.
                          p.glasses = true;
                          p.roll = 10;
                      }),
                  {MeasureId::kRoll},
                  {},
                  {MeasureId::kEyeDistance, MeasureId::kEyeLine, MeasureId::kEyesOpen}},
        SceneCase{"light_brown_hair", posed([](sim::Pose& p) { p.hair = 3; }), {}},
        SceneCase{"red_hair", posed([](sim::Pose& p) { p.hair = 5; }), {}},
        SceneCase{"light_brown_hair_warm_backdrop",
                  posed(
                      [](sim::Pose& p) {
                          // The same hair passes every measure in light_brown_hair, so the colour
                          // cast comes from the backdrop; the head's measures must hold although
                          // the backdrop has changed behind it.
                          p.hair = 3;
                          p.colouredBackdrop = true;
                      }),
                  {MeasureId::kColourCast},
                  {},
                  {MeasureId::kYaw, MeasureId::kHeadHeight, MeasureId::kCrop,
                   MeasureId::kBackgroundUniformity}}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::quality
