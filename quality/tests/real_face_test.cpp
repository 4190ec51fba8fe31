// The portrait check on passport stills of a real face, each varied in one way with its truth
// known: every measure the variation touches must give the verdict its true value gets from the
// passport bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "control/face_module.h"
#include "quality/portrait_quality.h"
#include "quality/tests/real_face_stills.h"

namespace korvane::quality {
namespace {

using testing::Framing;
using testing::RealFace;

// One variation and the measures it is judged on.
struct TruthRow {
    // Also the last part of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    Framing framing;
    // A measure left out of this list can read anything without failing the row; it still shows in
    // the printed table.
    std::vector<MeasureId> judged;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in TruthRow's namespace.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const TruthRow& r, std::ostream* os) {
    *os << r.name;
}

// The true value of a measure on a framing, or NaN where the truth is not a single value.
double truthOf(MeasureId id, const Framing& f, const cv::Mat& still) {
    // At the default head of 0.75 the scale is 0.75 × 468 / (183 − 16), about 2.10 still pixels
    // for each pixel of the cut.
    const double s = testing::scaleOf(f);
    const cv::Point2d eyes = testing::framed(f, {RealFace::kEyesX, RealFace::kEyesY});
    switch (id) {
        case MeasureId::kFaceCount:
            return 1;
        // The framing takes out the cut's own 3.2 degrees before it adds its roll, so the roll
        // asked for is the whole truth. For a roll of 10 the cut is turned by 3.2 − 10 = −6.8
        // degrees.
        case MeasureId::kRoll:
            return f.roll;
        case MeasureId::kHeadHeight:
            return f.head;
        case MeasureId::kCentring:
            return f.offset;
        // Rows count downward, so the eyes' height is turned round to be a share above the bottom
        // edge. In the default framing the eyes land at row 212.6, which gives (468 − 212.6) /
        // 468, about 0.546.
        case MeasureId::kEyeLine:
            return (testing::kStillHeight - eyes.y) / testing::kStillHeight;
        // The 43.1 pixels between the eyes in the cut become about 90.6 in the default framing.
        case MeasureId::kEyeDistance:
            return RealFace::kEyeDistance * s;
        // The room above the head as a share of the height: about 0.066 in the default framing. It
        // turns negative once the crown passes the top edge, about −0.06 at a head of 1.00.
        case MeasureId::kCrop:
            return testing::framed(f, {RealFace::kEyesX, RealFace::kCrownY}).y /
                   testing::kStillHeight;
        // Light is read off the finished still, not worked out from the exposure factor, because
        // the scaling saturates: a level of 200 at 1.6 becomes 255, not 320.
        case MeasureId::kExposure:
        case MeasureId::kClipping: {
            cv::Mat grey;
            cv::cvtColor(still, grey, cv::COLOR_BGR2GRAY);
            const cv::Mat mask = testing::truthMask(f, testing::kFaceTruth);
            if (id == MeasureId::kExposure) {
                return cv::mean(grey, mask)[0];
            }
            // The comparisons give 0 or 255 for each pixel, so they combine bit by bit with the
            // mask. Levels 0 to 8 and 247 to 255 count as clipped, and the result is their share
            // of the face patch, which must therefore land at least partly inside the still.
            cv::Mat clipped = (grey <= 8) | (grey >= 247);
            clipped &= mask;
            return static_cast<double>(cv::countNonZero(clipped)) / cv::countNonZero(mask);
        }
        case MeasureId::kBackgroundUniformity: {
            cv::Mat grey;
            cv::cvtColor(still, grey, cv::COLOR_BGR2GRAY);
            cv::Mat mask(grey.size(), CV_8U, cv::Scalar(0));
            // The patches are joined before the deviation is taken, so a difference in level
            // between the two sides of the head counts as well as unevenness within one patch.
            // Parts that fall outside the still are dropped by the mask.
            for (const cv::Rect2d& r : testing::kBackdropTruth) {
                mask |= testing::truthMask(f, r);
            }
            cv::Scalar mean, dev;
            cv::meanStdDev(grey, mean, dev, mask);
            return dev[0];
        }
        // The measures that end here get their verdicts directly from truthVerdicts, so the NaN is
        // not judged. It does appear as the true value if one of them fails, since the failure
        // message calls truthOf itself.
        default:
            return std::nan("");
    }
}

// The verdicts a measure may truly have: its true value's, or for the focus, from the blur.
std::set<Verdict> truthVerdicts(MeasureId id, const Framing& f, const cv::Mat& still) {
    const Thresholds t = Thresholds::passport();
    switch (id) {
        case MeasureId::kSharpness:
            // In focus up to a pixel's blur; a blur of two pixels or more is out of focus.
            if (f.blur <= 0.0) {
                return {Verdict::kPass};
            }
            // A slight blur may fairly read either way, so two verdicts are accepted. Any sigma
            // above 1 falls through to the failing verdict below.
            if (f.blur <= 1.0) {
                return {Verdict::kPass, Verdict::kCheck};
            }
            return {Verdict::kFail};
        case MeasureId::kYaw:
        case MeasureId::kPitch:
        case MeasureId::kEyesOpen:
            // The subject faces the camera, eyes open.
            return {Verdict::kPass};
        case MeasureId::kMouthClosed:
            // She smiles with her lips apart and her teeth showing: not the neutral expression
            // with the mouth closed that an authority asks for, nor a mouth open wide.
            return {Verdict::kCheck};
        default:
            // The true value goes through the band's own judge, so verdicts are compared and not
            // numbers: a reading may differ from the truth as long as both fall in the same part
            // of the band. A measure that reaches this line needs a real value from truthOf.
            return {t.band(id).judge(truthOf(id, f, still))};
    }
}

// Used both for the printed log and for failure messages. snprintf bounds each line to the buffer,
// so a very long reason is cut short instead of overrunning it.
std::string table(const Assessment& a) {
    std::string out;
    for (const Measure& m : a.measures) {
        char line[200];
        std::snprintf(line, sizeof line, "%-22s %10.3f %-5s %s\n", measureKey(m.id), m.value,
                      verdictName(m.verdict), m.reason.c_str());
        out += line;
    }
    return out;
}

class RealFaceTest : public ::testing::TestWithParam<TruthRow> {
  protected:
    // Built at first use and kept for the whole run, so the rows share one checker instead of each
    // setting up its own. A row must therefore not change it in a way that the next one would
    // notice.
    static PortraitChecker& checker() {
        static PortraitChecker shared;
        return shared;
    }
};

TEST_P(RealFaceTest, VerdictsAgreeWithTheTruth) {
    const TruthRow& row = GetParam();
    // imread reports a missing or unreadable file only by an empty picture, so this has to be
    // checked before the still is made from it.
    ASSERT_FALSE(testing::realFaceCut().empty()) << "fixture not found";
    const cv::Mat still = testing::realFaceStill(row.framing);
    // An unready checker would turn every row into a string of misleading verdict failures;
    // stopping here names the missing file instead.
    ASSERT_TRUE(checker().ready()) << checker().missingFile();
    const Assessment a = checker().check(testing::viewOf(still));
    std::printf("%s: %s\n%s", row.name, a.summary().c_str(), table(a).c_str());
    // EXPECT and not ASSERT, so one run reports each judged measure that disagrees. The truth is
    // taken from the same still the checker saw.
    for (const MeasureId id : row.judged) {
        const std::set<Verdict> truth = truthVerdicts(id, row.framing, still);
        // The verdict passes if it is in the accepted set. Where the set holds two, the message
        // names only the first.
        EXPECT_TRUE(truth.count(a[id].verdict) == 1)
            << measureKey(id) << " reads " << a[id].value << " (" << verdictName(a[id].verdict)
            << "), truly " << truthOf(id, row.framing, still) << " (" << verdictName(*truth.begin())
            << ")\n"
            << table(a);
    }
}

// Without the landmark model, or with a file that is not one, the still is not judged: every
// measure says so, and the station goes on.
TEST(RealFaceWithoutTheModel, SaysTheModelIsMissing) {
    const cv::Mat still = testing::realFaceStill(Framing{});
    const std::string corrupt = ::testing::TempDir() + "/korvane-not-a-model.dat";
    {
        // The file is written and closed before a checker is given its path, so the text is on
        // disk when it is read.
        std::FILE* f = std::fopen(corrupt.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a shape predictor", f);
        std::fclose(f);
    }
    for (const std::string& file : {std::string("/nonexistent/shape_predictor_68.dat"), corrupt}) {
        PortraitChecker checker(Thresholds::passport(), control::FaceModule::shared(), file);
        const Assessment a = checker.check(testing::viewOf(still));
        EXPECT_EQ(a.overall, Verdict::kCheck) << file;
        for (const Measure& m : a.measures) {
            // The face count may go either way: if it was measured it must be 1, and if not, it
            // falls through and must give the same reason as the others.
            if (m.id == MeasureId::kFaceCount && m.measured) {
                // The cascade still counts the faces when the model's file is there but unreadable.
                EXPECT_EQ(m.value, 1.0);
                continue;
            }
            EXPECT_FALSE(m.measured) << measureKey(m.id) << " " << file;
            EXPECT_EQ(m.reason, "Landmark model missing — cannot check") << measureKey(m.id);
        }
        // The measures share one reason, yet the list must hold it once, so this also checks that
        // repeats are merged.
        EXPECT_EQ(a.reasons(true),
                  std::vector<std::string>{"Landmark model missing — cannot check"});
    }
    // A new checker is asked before any check() has run, so readiness and the missing path must be
    // known without judging a still first.
    PortraitChecker missing(Thresholds::passport(), control::FaceModule::shared(),
                            "/nonexistent/shape_predictor_68.dat");
    EXPECT_FALSE(missing.ready());
    EXPECT_EQ(missing.missingFile(), "/nonexistent/shape_predictor_68.dat");
}

// What every row is judged on besides its own variation: the face, its pose and its eyes.
std::vector<MeasureId> with(std::vector<MeasureId> own) {
    // The list came in by value, so kFraming and kLight are not changed by the additions. A row
    // need not name these four itself; doing so would only judge them twice.
    for (const MeasureId id :
         {MeasureId::kFaceCount, MeasureId::kYaw, MeasureId::kPitch, MeasureId::kEyesOpen}) {
        own.push_back(id);
    }
    return own;
}

// This helper and the four after it change one field and leave the rest at their defaults, so a
// row that fails points to a single cause.
Framing rolled(double degrees) {
    Framing f;
    f.roll = degrees;
    return f;
}
Framing sized(double head) {
    Framing f;
    f.head = head;
    return f;
}
Framing moved(double offset) {
    Framing f;
    f.offset = offset;
    return f;
}
Framing lit(double exposure) {
    Framing f;
    f.exposure = exposure;
    return f;
}
Framing blurred(double sigma) {
    Framing f;
    f.blur = sigma;
    return f;
}

// Used for the slightly blurred still: blur does not move the face, so the geometry must keep the
// verdicts of the default framing.
const std::vector<MeasureId> kFraming = {MeasureId::kHeadHeight, MeasureId::kCentring,
                                         MeasureId::kEyeLine, MeasureId::kRoll};
// Sharpness, eye line and roll are listed because light must not disturb them: at half the
// exposure the still is as sharp and as level as before, so those verdicts must stay the same.
const std::vector<MeasureId> kLight = {MeasureId::kExposure, MeasureId::kClipping,
                                       MeasureId::kSharpness, MeasureId::kEyeLine,
                                       MeasureId::kRoll};

// as_framed is judged on each measure the truth functions name; the other rows list what their
// variation touches, plus what with() adds. Names come out like
// Astronaut/RealFaceTest.VerdictsAgreeWithTheTruth/roll_plus_3. The number in a row's name can be
// rounded: offset_6 stands for 0.065. A new row may list only measures that have a true value or a
// verdict of their own above, or NaN would reach the band.
INSTANTIATE_TEST_SUITE_P(
    Astronaut, RealFaceTest,
    ::testing::Values(
        TruthRow{"as_framed", Framing{},
                 with({MeasureId::kHeadHeight, MeasureId::kCentring, MeasureId::kEyeLine,
                       MeasureId::kRoll, MeasureId::kCrop, MeasureId::kEyeDistance,
                       MeasureId::kExposure, MeasureId::kClipping, MeasureId::kSharpness,
                       MeasureId::kBackgroundUniformity, MeasureId::kMouthClosed})},
        TruthRow{"roll_plus_3", rolled(3),
                 with({MeasureId::kRoll, MeasureId::kBackgroundUniformity})},
        TruthRow{"roll_minus_3", rolled(-3),
                 with({MeasureId::kRoll, MeasureId::kBackgroundUniformity})},
        TruthRow{"roll_plus_6", rolled(6), with({MeasureId::kRoll})},
        TruthRow{"roll_minus_6", rolled(-6), with({MeasureId::kRoll})},
        TruthRow{"roll_plus_10", rolled(10), with({MeasureId::kRoll})},
        TruthRow{"roll_minus_10", rolled(-10), with({MeasureId::kRoll})},
        TruthRow{"roll_plus_15", rolled(15), with({MeasureId::kRoll})},
        TruthRow{"roll_minus_15", rolled(-15), with({MeasureId::kRoll})},
        TruthRow{"head_50", sized(0.50), with({MeasureId::kHeadHeight, MeasureId::kCrop})},
        TruthRow{"head_55", sized(0.55), with({MeasureId::kHeadHeight, MeasureId::kCrop})},
        TruthRow{"head_65", sized(0.65), with({MeasureId::kHeadHeight, MeasureId::kCrop})},
        TruthRow{"head_72", sized(0.72),
                 with({MeasureId::kHeadHeight, MeasureId::kCrop, MeasureId::kEyeDistance,
                       MeasureId::kBackgroundUniformity})},
        TruthRow{"head_78", sized(0.78),
                 with({MeasureId::kHeadHeight, MeasureId::kCrop, MeasureId::kEyeDistance,
                       MeasureId::kBackgroundUniformity})},
        TruthRow{"head_85", sized(0.85), with({MeasureId::kHeadHeight})},
        TruthRow{"head_95", sized(0.95), with({MeasureId::kHeadHeight, MeasureId::kCrop})},
        TruthRow{"head_100", sized(1.00), with({MeasureId::kHeadHeight, MeasureId::kCrop})},
        TruthRow{"offset_3", moved(0.03), with({MeasureId::kCentring})},
        TruthRow{"offset_minus_6", moved(-0.065), with({MeasureId::kCentring})},
        TruthRow{"offset_6", moved(0.065), with({MeasureId::kCentring})},
        TruthRow{"offset_10", moved(0.10), with({MeasureId::kCentring})},
        TruthRow{"offset_minus_10", moved(-0.10), with({MeasureId::kCentring})},
        TruthRow{"offset_15", moved(0.15), with({MeasureId::kCentring})},
        TruthRow{"exposure_050", lit(0.5), with(kLight)},
        TruthRow{"exposure_070", lit(0.7), with(kLight)},
        TruthRow{"exposure_085", lit(0.85), with(kLight)},
        TruthRow{"exposure_130", lit(1.3), with(kLight)},
        TruthRow{"exposure_160", lit(1.6), with(kLight)},
        TruthRow{"blur_1", blurred(1), with(kFraming)},
        TruthRow{"blur_2", blurred(2), with({MeasureId::kSharpness})},
        TruthRow{"blur_3", blurred(3), with({MeasureId::kSharpness})},
        TruthRow{"blur_4", blurred(4), with({MeasureId::kSharpness})}),
    [](const ::testing::TestParamInfo<TruthRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::quality
