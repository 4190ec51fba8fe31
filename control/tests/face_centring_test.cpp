// The factor and lens tables, and the centring key against the simulated head from many positions.
#include "control/face_centring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "control/tests/face_fixture.h"

namespace korvane::control {
namespace {

// --- The tables -----------------------------------------------------------------------------

TEST(FactorLookup, TakesTheEntryOfTheRoundedZoomIndex) {
    struct Case {
        int type;
        std::uint32_t zoom;
        float factor;
    };
    const Case cases[] = {
        {4, 0, 1.4285f},   {4, 300, 1.4056f},  // a remainder of exactly 100 adds nothing
        {4, 301, 1.3725f}, {4, 2400, 1.363f},  // the table's entry 12 as it stands
        {4, 15100, 0.2f},  {4, 15101, 0.0f},   // index 76 on: 0
        {4, 17901, 0.0f},  {4, 65535, 0.0f},   // past the table's end
        {5, 0, 0.9756f},   {5, 15000, 0.0968f}, {5, 9950, 0.2948f}, {3, 0, 0.0f}, {0, 1000, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(autoPositionFactor(c.type, c.zoom), c.factor)
            << "type " << c.type << " zoom " << c.zoom;
    }
}

TEST(FactorLookup, StepsDropTheFractionTowardZero) {
    EXPECT_EQ(stepsFor(100, 1.4285f), 142);
    EXPECT_EQ(stepsFor(-100, 1.4285f), -142);
    EXPECT_EQ(stepsFor(7, 0.0968f), 0);
    EXPECT_EQ(stepsFor(-11, 0.0968f), -1);
    EXPECT_EQ(stepsFor(0, 1.0f), 0);
    EXPECT_EQ(stepsFor(50, 0.0f), 0);
}

TEST(LensTable, RunsBetweenEntriesAndStopsAtTheEnds) {
    EXPECT_DOUBLE_EQ(*lensStepsPerPixel(4, 0), 1.4285);
    EXPECT_DOUBLE_EQ(*lensStepsPerPixel(4, 100), (1.4285 + 1.4056) / 2);
    EXPECT_DOUBLE_EQ(*lensStepsPerPixel(4, 15000), 0.2);
    EXPECT_DOUBLE_EQ(*lensStepsPerPixel(4, 15100), 0.2);
    EXPECT_DOUBLE_EQ(*lensStepsPerPixel(4, -50), 1.4285);
    EXPECT_DOUBLE_EQ(*lensStepsPerPixel(5, 15000), 0.0968);
    // Entry 12 of the "PTZ Rev 2" table rises above its neighbours; the lens cannot, so it is
    // taken between them.
    EXPECT_DOUBLE_EQ(*lensStepsPerPixel(4, 2400), (1.1589 + 1.1182) / 2);
    EXPECT_FALSE(lensStepsPerPixel(3, 0).has_value());
    EXPECT_FALSE(zoomForStepsPerPixel(1, 1.0).has_value());
}

TEST(LensTable, ZoomForAFactorInvertsTheLens) {
    for (const int type : {4, 5}) {
        for (int zoom = 0; zoom <= 15000; zoom += 137) {
            const double f = *lensStepsPerPixel(type, zoom);
            EXPECT_NEAR(*zoomForStepsPerPixel(type, f), zoom, 1) << "type " << type;
        }
        // Beyond what the lens reaches: its ends.
        EXPECT_EQ(*zoomForStepsPerPixel(type, 5.0), 0);
        EXPECT_EQ(*zoomForStepsPerPixel(type, 0.01), 15000);
    }
}

// --- Centring against the simulated head --------------------------------------------------

// The live frames the preview would read, from the camera link.
class LinkFrames final : public FrameSource {
  public:
    const std::uint8_t* nextFrame() override {
        ++reads;
        int length = 0;
        if (fail ||
            Read_CameraFrame(pixels.data(), static_cast<unsigned>(pixels.size()), &length) != 0) {
            return nullptr;
        }
        return pixels.data();
    }
    bool fail = false;
    int reads = 0;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(camera::kLiveFrameBytes);
};

class Centring : public testing::HeadFixture {
  protected:
    static void SetUpTestSuite() { finder = std::make_unique<FaceFinder>(); }
    static void TearDownTestSuite() { finder.reset(); }

    void SetUp() override {
        HeadFixture::SetUp();
        state.m_CameraType = 4;
        crop(624, 468, 0);
    }

    // The crop as the Crop page sets it, centred in the frame as turned.
    void crop(int width, int height, int rotation) {
        settings.m_CropWidth = width;
        settings.m_CropHeight = height;
        settings.m_RotationAngle = settings::Orientation::fromCode(rotation);
        settings.m_CropLeft = ((rotation == 0 ? 640 : 480) - width) / 2;
        settings.m_CropTop = ((rotation == 0 ? 480 : 640) - height) / 2;
    }

    Framing framing() const {
        return *framingFor(centring.shownPicture(), settings.m_XCenterOffset,
                           settings.m_YCenterOffset);
    }

    // The face as the next frame shows it, in window pixels; the head is at rest.
    struct Measured {
        geometry::PointF point;
        double width = 0;
    };
    std::optional<Measured> measure() {
        frames.nextFrame();
        const std::uint8_t* bits = frames.nextFrame();
        const auto face = finder->find(bits, 640, 480, 1920,
                                       static_cast<FrameTurn>(settings.m_RotationAngle.code()));
        if (!face) {
            return std::nullopt;
        }
        const ShownPicture shown = centring.shownPicture();
        return Measured{shown.toWindow({face->pointX, face->pointY}),
                        face->box.width * shown.scaleX()};
    }

    // The commands the module received, in order.
    std::vector<int> commands() const {
        std::vector<int> codes;
        for (const auto& e : log->entries()) {
            if (e.op == "command") {
                codes.push_back(std::stoi(e.extra.substr(e.extra.find("\"code\":") + 7)));
            }
        }
        return codes;
    }

    static inline std::unique_ptr<FaceFinder> finder;
    CameraLinkPort link;
    CommandChannel channel{link, clock};
    platform::RecordingNotice notice;
    settings::SettingsRecord settings;
    StationState state;
    CameraModule camera{channel, notice, settings, state};
    LinkFrames frames;
    FaceCentring centring{channel, camera, notice, settings, state, *finder, frames};
};

struct StartCase {
    std::uint16_t typeAnswer;  // the head: 8 "PTZ Rev 2", 14 "PTZ Rev 3"
    int cameraType;
    int pan, tilt, zoom;  // where the head starts
    int cropWidth, cropHeight;
    int xOffset, yOffset;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << "type " << c.cameraType << " from pan " << c.pan << " tilt " << c.tilt << " zoom "
        << c.zoom << ", crop " << c.cropWidth << "x" << c.cropHeight << ", offsets " << c.xOffset
        << "," << c.yOffset;
}

class CentringFrom : public Centring, public ::testing::WithParamInterface<StartCase> {};

// From a head off the subject (panned, tilted, zoomed too far out or in), one press frames the
// face: its eyes within 12 pixels of the target, its width inside the band, measured by the
// same detector on the next frame.
TEST_P(CentringFrom, BringsTheEyesOntoTheTargetAndTheFaceIntoTheBand) {
    const StartCase c = GetParam();
    if (c.typeAnswer != 8) {
        sim::Config config;
        config.typeAnswer = c.typeAnswer;
        makeHead(config);
    }
    state.m_CameraType = c.cameraType;
    crop(c.cropWidth, c.cropHeight, 0);
    settings.m_XCenterOffset = c.xOffset;
    settings.m_YCenterOffset = c.yOffset;
    placeHead(c.pan, c.tilt, c.zoom);
    const Framing f = framing();

    const CentringReport report = centring.centre();
    EXPECT_EQ(report.outcome, CentringOutcome::kMoved);
    EXPECT_GE(report.moves, 1);
    EXPECT_TRUE(notice.entries.empty());

    const auto seen = measure();
    ASSERT_TRUE(seen.has_value()) << "the face left the picture";
    EXPECT_LE(std::hypot(seen->point.x - f.target.x, seen->point.y - f.target.y), 12.0)
        << "eyes at " << seen->point.x << "," << seen->point.y << ", target " << f.target.x << ","
        << f.target.y;
    EXPECT_TRUE(f.widthInBand(seen->width))
        << "width " << seen->width << ", band " << f.headWidthLeast << " to " << f.headWidthMost;
    // The factor of the last move is the one for the zoom position the head is at.
    EXPECT_EQ(settings.m_AutoCorrectionFactor,
              autoPositionFactor(c.cameraType, static_cast<std::uint32_t>(head->state().zoom)));
    EXPECT_EQ(settings.m_ZoomPosition, static_cast<int>(std::lround(head->state().zoom)));
}

INSTANTIATE_TEST_SUITE_P(StartingPositions, CentringFrom,
                         ::testing::Values(StartCase{8, 4, 0, 0, 0, 624, 468, 0, 0},
                                           StartCase{8, 4, 300, -100, 0, 624, 468, 0, 0},
                                           StartCase{8, 4, -250, 150, 1000, 624, 468, 0, 0},
                                           StartCase{8, 4, 150, 100, 3000, 376, 468, 0, 0},
                                           StartCase{8, 4, -100, 60, 6500, 356, 475, 0, 0},
                                           StartCase{8, 4, 120, 200, 2400, 468, 468, 20, -15},
                                           StartCase{8, 4, -200, 40, 800, 312, 468, -25, 10},
                                           StartCase{14, 5, 0, 0, 0, 624, 468, 0, 0},
                                           StartCase{14, 5, -120, 100, 1500, 376, 468, 0, 0},
                                           StartCase{14, 5, 80, 60, 5000, 468, 468, 0, 0}));

struct TurnCase {
    int rotation;
    int cropWidth, cropHeight;
    int pan, tilt;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << "rotation " << c.rotation << ", crop " << c.cropWidth << "x" << c.cropHeight
        << ", from pan " << c.pan << " tilt " << c.tilt;
}

class TurnedCentring : public Centring, public ::testing::WithParamInterface<TurnCase> {};

// A camera mounted on its side, its picture turned upright by the preview: the moves go to the
// axes the turn gives them (tilt for across the window, pan for up and down), and the face lands
// on the target of the turned window.
TEST_P(TurnedCentring, FramesTheFaceInTheTurnedWindow) {
    const TurnCase c = GetParam();
    sim::Config config;
    config.subject = testing::portraitPicture(c.rotation == 1 ? -1 : 1, 1.0);
    makeHead(config);
    crop(c.cropWidth, c.cropHeight, c.rotation);
    placeHead(c.pan, c.tilt, 0);
    const Framing f = framing();

    const CentringReport report = centring.centre();
    EXPECT_EQ(report.outcome, CentringOutcome::kMoved);

    const auto seen = measure();
    ASSERT_TRUE(seen.has_value()) << "the face left the picture";
    EXPECT_LE(std::hypot(seen->point.x - f.target.x, seen->point.y - f.target.y), 12.0)
        << "eyes at " << seen->point.x << "," << seen->point.y << ", target " << f.target.x << ","
        << f.target.y;
    EXPECT_TRUE(f.widthInBand(seen->width))
        << "width " << seen->width << ", band " << f.headWidthLeast << " to " << f.headWidthMost;
}

INSTANTIATE_TEST_SUITE_P(BothWays, TurnedCentring,
                         ::testing::Values(TurnCase{1, 480, 600, 60, -40},
                                           TurnCase{1, 468, 624, -80, 30},
                                           TurnCase{2, 480, 600, -60, 50},
                                           TurnCase{2, 468, 468, 40, -30}));

TEST_F(Centring, AFramedFaceIsLeftWhereItIs) {
    ASSERT_EQ(centring.centre().outcome, CentringOutcome::kMoved);
    const auto before = head->state();
    log->clear();

    const CentringReport again = centring.centre();
    EXPECT_EQ(again.outcome, CentringOutcome::kOnTarget);
    EXPECT_EQ(again.moves, 0);
    EXPECT_EQ(again.zooms, 0);
    EXPECT_TRUE(commands().empty());
    const auto after = head->state();
    EXPECT_EQ(after.pan, before.pan);
    EXPECT_EQ(after.tilt, before.tilt);
    EXPECT_EQ(after.zoom, before.zoom);
}

// The head turned away from the subject (backdrop, chart, jacket): nothing is sent, nothing
// moves, and the report says there was no face.
TEST_F(Centring, WithoutAFaceChangesNothing) {
    for (const auto& [pan, tilt, zoom] :
         {std::tuple{1200, 300, 0}, std::tuple{0, -600, 0}, std::tuple{-300, -300, 8000}}) {
        placeHead(pan, tilt, zoom);
        log->clear();
        const auto before = head->state();
        const auto settingsBefore = settings;

        const CentringReport report = centring.centre();
        EXPECT_EQ(report.outcome, CentringOutcome::kNoFace);
        EXPECT_EQ(report.moves, 0);
        EXPECT_EQ(report.zooms, 0);
        for (const auto& e : log->entries()) {
            EXPECT_EQ(e.op, "frame") << "only frames are read";
        }
        const auto after = head->state();
        EXPECT_EQ(after.pan, before.pan);
        EXPECT_EQ(after.tilt, before.tilt);
        EXPECT_EQ(after.zoom, before.zoom);
        EXPECT_EQ(settings.m_AutoCorrectionFactor, settingsBefore.m_AutoCorrectionFactor);
        EXPECT_EQ(settings.m_ZoomPosition, settingsBefore.m_ZoomPosition);
        EXPECT_TRUE(notice.entries.empty());
    }
}

TEST_F(Centring, WithoutAFrameChangesNothing) {
    frames.fail = true;
    log->clear();
    EXPECT_EQ(centring.centre().outcome, CentringOutcome::kNoFace);
    EXPECT_TRUE(log->entries().empty());
}

// Types below 4 move neither on a double click nor on the key: a beep, and not one request.
TEST_F(Centring, BelowType4OnlyBeeps) {
    for (const int type : {0, 1, 2, 3}) {
        state.m_CameraType = type;
        log->clear();
        notice.entries.clear();
        const int readsBefore = frames.reads;
        EXPECT_EQ(centring.centre().outcome, CentringOutcome::kNotOffered);
        EXPECT_TRUE(log->entries().empty());
        EXPECT_EQ(frames.reads, readsBefore);
        ASSERT_EQ(notice.entries.size(), 1u);
        EXPECT_EQ(notice.entries[0],
                  (platform::RecordingNotice::Entry{platform::RecordingNotice::Entry::Kind::Beep,
                                                    {},
                                                    {},
                                                    FaceCentring::kBeepHz,
                                                    FaceCentring::kBeepMs}));
    }
}

TEST_F(Centring, APreviewShowingNothingIsLeftAlone) {
    settings.m_RotationAngle = settings::Orientation::fromCode(3);
    log->clear();
    EXPECT_EQ(centring.centre().outcome, CentringOutcome::kNoPicture);
    EXPECT_TRUE(log->entries().empty());
}

// A face the right size only off to the side: a pan and tilt move, no zoom; a face too small:
// the zoom goes to the position the lens table gives, then the move.
TEST_F(Centring, ZoomsOnlyWhenTheWidthIsOutsideTheBand) {
    // Framed first, then panned off: the width is still right.
    ASSERT_EQ(centring.centre().outcome, CentringOutcome::kMoved);
    const auto framed = head->state();
    placeHead(static_cast<int>(framed.pan) + 40, static_cast<int>(framed.tilt) - 30,
              static_cast<int>(framed.zoom));
    log->clear();
    const CentringReport offSide = centring.centre();
    EXPECT_EQ(offSide.outcome, CentringOutcome::kMoved);
    EXPECT_EQ(offSide.zooms, 0);
    for (const int code : commands()) {
        EXPECT_NE(code, 157);
    }

    placeHead(0, 0, 0);
    log->clear();
    const CentringReport small = centring.centre();
    EXPECT_EQ(small.outcome, CentringOutcome::kMoved);
    EXPECT_GE(small.zooms, 1);
    const std::vector<int> codes = commands();
    const auto zoomAt = std::find(codes.begin(), codes.end(), 157);
    const auto moveAt = std::find(codes.begin(), codes.end(), 159);
    ASSERT_NE(zoomAt, codes.end());
    ASSERT_NE(moveAt, codes.end());
    EXPECT_LT(zoomAt, moveAt) << "the zoom goes first, the move aims at where the face went";
}

}  // namespace
}  // namespace korvane::control
