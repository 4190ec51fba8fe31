// Tests of the still's processing: sharpening, turning, cropping and colour correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "capture/still_processing.h"
#include "capture/tests/capture_fakes.h"
#include "capture/tests/still_test_pictures.h"
#include "platform/clock.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

namespace korvane::capture {
namespace {

using Entry = platform::RecordingNotice::Entry;

// A 640 × 480 capture frame (bottom-up rows) whose picture pixel (row r from the top, column c)
// is given by `colour`.
template <typename F>
std::vector<std::uint8_t> frameOf(F colour) {
    // 1920 bytes is one row of 640 pixels at three bytes each. It is already a multiple of four,
    // so the rows need no padding and can be addressed by plain multiplication.
    std::vector<std::uint8_t> frame(std::size_t{1920} * 480);
    for (int r = 0; r < 480; ++r) {
        // The top picture row goes last in memory: r = 0 is written at byte 1920 × 479 and r = 479
        // at byte 0.
        std::uint8_t* row = frame.data() + std::size_t{1920} * static_cast<std::size_t>(479 - r);
        for (int c = 0; c < 640; ++c) {
            const Colour k = colour(r, c);
            row[3 * c] = static_cast<std::uint8_t>(blueOf(k));
            row[3 * c + 1] = static_cast<std::uint8_t>(greenOf(k));
            row[3 * c + 2] = static_cast<std::uint8_t>(redOf(k));
        }
    }
    return frame;
}

// Every position recognisable: red = row & 255, green = row >> 8 | column >> 8 << 4,
// blue = column & 255.
Colour coordinate(int r, int c) {
    // Rows reach 479 and columns 639, too large for one channel, so green carries the high bits of
    // both. Pixel (473, 631) becomes red 217, green 1 | 2 << 4 = 33 and blue 119, and no other
    // position gives the same colour.
    return makeColour(r & 0xFF, (r >> 8) | ((c >> 8) << 4), c & 0xFF);
}

// Googletest builds a new fixture for each test, so a changed setting, a recorded notice or a
// shown picture never carries over into the next test. Within one test they do add up, which the
// tests that call ProcessStill more than once have to allow for.
class StillProcessingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.m_FlashCapture = 0;
        settings.m_Sharpness = -1;  // unsharpened unless a test says otherwise
        settings.m_RotationAngle = settings::Orientation::upright();
        // With the 624 × 468 crop below, an upright still starts at frame row 6, column 8, because
        // (480 − 468) / 2 = 6 and (640 − 624) / 2 = 8. Several tests rely on these offsets.
        settings.m_CropWidth = 624;
        settings.m_CropHeight = 468;
        processor.setDisplay(&display);
    }

    // The frame is given a pointer into the caller's vector, so the vector must live until
    // ProcessStill returns. A temporary passed within the same call expression does.
    CaptureFrame frame(const std::vector<std::uint8_t>& bits) const {
        return {{640, 480, 24, 3782, 3782}, bits.data(), bits.size()};
    }

    // The frame as a still before any processing.
    static StillImage loaded(const std::vector<std::uint8_t>& bits) {
        StillImage still;
        still.load({640, 480, 24, 3782, 3782}, bits.data(), bits.size());
        return still;
    }

    // The sizes are compared first because this form of std::equal takes its length from the first
    // range alone and would read past the end of a smaller second picture.
    static bool sameBytes(const StillImage& a, const StillImage& b) {
        return a.width() == b.width() && a.height() == b.height() &&
               std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin());
    }

    settings::SettingsRecord settings;
    platform::VirtualClock clock;
    platform::RecordingNotice notice;
    testing::RecordingClipboard clipboard;
    testing::RecordingDisplay display;
    // Declared last because it is built from the members above: members are initialised in order
    // of declaration and destroyed in reverse. It works on the fixture's own settings record, so a
    // test can change a setting after construction and the next call sees it.
    StillProcessor processor{settings, clock, notice, clipboard};
};

// --- turn and trim ---------------------------------------------------------------------------

TEST_F(StillProcessingTest, TurnAndTrimTakesTheCentreOfTheTurnedFrame) {
    const std::vector<std::uint8_t> bits = frameOf(coordinate);
    struct Case {
        int rotation, cropWidth, cropHeight;
        int width, height;                      // the still
        int topLeftRow, topLeftColumn;          // frame pixel at the still's (0, 0)
        int bottomRightRow, bottomRightColumn;  // ... at its last pixel
    };
    // For the clockwise turn, turned pixel (r, c) is frame pixel (479 − c, r). The trim starts at
    // turned row 20, so the still's first pixel is frame (479, 20) and its last, turned (619,
    // 479), is frame (0, 619). Counter-clockwise it is frame (c, 639 − r), giving (0, 619) and
    // (479, 20).
    const Case cases[] = {
        // Upright 624 × 468: trim rectangle (8, 6, 624, 468).
        {0, 624, 468, 624, 468, 6, 8, 473, 631},
        // "90": turned clockwise to 480 × 640, trimmed at (0, 20, 480, 600). The turned picture's
        // top-left is the frame's bottom-left.
        {1, 480, 600, 480, 600, 479 - 0, 20, 0, 619},
        // "270": turned counter-clockwise; its top-left is the frame's top-right.
        {2, 480, 600, 480, 600, 0, 639 - 20, 479, 20},
        // Odd differences truncate: (640 − 383) / 2 = 128, (480 − 101) / 2 = 189.
        {0, 383, 101, 383, 101, 189, 128, 289, 510},
    };
    for (const Case& c : cases) {
        settings.m_RotationAngle = settings::Orientation::fromCode(c.rotation);
        settings.m_CropWidth = c.cropWidth;
        settings.m_CropHeight = c.cropHeight;
        processor.ProcessStill(frame(bits));
        const StillImage& still = processor.still();
        // The size checks are fatal because the pixel reads below use the expected width and
        // height as indices.
        ASSERT_EQ(still.width(), c.width) << c.rotation;
        ASSERT_EQ(still.height(), c.height) << c.rotation;
        EXPECT_EQ(still.pixel(0, 0), coordinate(c.topLeftRow, c.topLeftColumn)) << c.rotation;
        EXPECT_EQ(still.pixel(c.height - 1, c.width - 1),
                  coordinate(c.bottomRightRow, c.bottomRightColumn))
            << c.rotation;
    }
}

TEST_F(StillProcessingTest, AnUnknownRotationIsStoredBackAsZeroAndTheStillIsUnturned) {
    // Only codes 0, 1 and 2 have a turn in these tests. For 3, ProcessStill writes 0 back into the
    // settings record and goes on as for an upright frame, so the usual offsets (6, 8) apply.
    settings.m_RotationAngle = settings::Orientation::fromCode(3);
    processor.ProcessStill(frame(frameOf(coordinate)));
    EXPECT_EQ(settings.m_RotationAngle.code(), 0);
    EXPECT_EQ(processor.still().width(), 624);
    EXPECT_EQ(processor.still().pixel(0, 0), coordinate(6, 8));
}

TEST_F(StillProcessingTest, CropSizesAreBoundedToTheTurnedFrame) {
    struct Case {
        int rotation, cropWidth, cropHeight, width, height;
    };
    // Each side is bounded separately to between 1 and the turned frame's side. With rotation 1
    // the limits are 480 × 640, so a width of 640 becomes 480 and a height of 700 becomes 640.
    // Zero and negative sizes become 1.
    const Case cases[] = {
        {0, 700, 500, 640, 480}, {1, 640, 700, 480, 640}, {2, 0, -5, 1, 1},
        {0, 100, 0, 100, 1},     {1, 481, 641, 480, 640},
    };
    for (const Case& c : cases) {
        settings.m_RotationAngle = settings::Orientation::fromCode(c.rotation);
        settings.m_CropWidth = c.cropWidth;
        settings.m_CropHeight = c.cropHeight;
        processor.ProcessStill(frame(frameOf(coordinate)));
        EXPECT_EQ(processor.still().width(), c.width) << c.cropWidth << "x" << c.cropHeight;
        EXPECT_EQ(processor.still().height(), c.height) << c.cropWidth << "x" << c.cropHeight;
        EXPECT_EQ(processor.capturePixelsSize(), (StillSize{c.width, c.height}));
        // The correction stays inside the still and its copy.
        settings.m_RedLiveCorrection = 10;
        // No expectation follows this call. A write outside the buffers would show only as a crash
        // or in a memory checker, which is why it runs at every size, down to 1 × 1.
        processor.ApplyColorCorrection();
        settings.m_RedLiveCorrection = 0;
    }
}

// --- sharpening ------------------------------------------------------------------------------

TEST_F(StillProcessingTest, SharpnessSelectsTheStrengthAndOtherValuesLeaveTheStillUnsharpened) {
    const std::vector<std::uint8_t> bits = testing::portraitFrame();
    for (int sharpness : {0, 1, 2, 3, 4, -1}) {
        settings.m_Sharpness = sharpness;
        processor.ProcessStill(frame(bits));
        // Without flash the whole frame is sharpened first, then trimmed.
        StillImage expected = loaded(bits);
        // The range is tested before the table is indexed, since vector's operator[] does no check
        // of its own. Sharpness 2 gives 600, while 4 and −1 give 0.
        const int strength =
            sharpness >= 0 && sharpness <= 3 ? std::vector<int>{200, 250, 600, 900}[sharpness] : 0;
        expected.sharpen(strength);
        // The order matters to the comparison: sharpening is given the full 640 × 480 frame,
        // including the 8 columns and 6 rows on each side that this trim then drops.
        expected.trim(8, 6, 624, 468);
        EXPECT_TRUE(sameBytes(processor.still(), expected)) << sharpness;
    }
    EXPECT_EQ(sharpenStrength(0), 200);
    EXPECT_EQ(sharpenStrength(3), 900);
    EXPECT_EQ(sharpenStrength(4), 0);
    EXPECT_EQ(sharpenStrength(-1), 0);
}

// --- the flash field -------------------------------------------------------------------------

struct FieldCase {
    // Also used as the suffix of the test's name, where googletest accepts only letters, digits
    // and underscores, and needs each name to be different.
    const char* name;
    int probeUpper, probeLower;  // channel value of rows 100 and 101 at column 320
    int firstRow, lastRow;       // frame rows that become the still's first and last rows
};
// Googletest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class FlashFieldTest : public StillProcessingTest,
                       public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FlashFieldTest, KeepsTheBrighterFieldStretchedToTheFullHeight) {
    const FieldCase& c = GetParam();
    settings.m_FlashCapture = 1;
    // The crop equals the whole frame, so nothing is trimmed and still rows 0 and 479 show
    // directly which frame rows the stretching put there.
    settings.m_CropWidth = 640;
    settings.m_CropHeight = 480;
    // Each row recognisable by its red value (row / 2, so both fields span 0..239) and its
    // parity in green; the probe pixels set apart.
    const std::vector<std::uint8_t> bits = frameOf([&](int r, int col) {
        if (col == 320 && (r == 100 || r == 101)) {
            const int v = r == 100 ? c.probeUpper : c.probeLower;
            return makeColour(v, v, v);
        }
        // Odd rows are brighter than even ones by 200 in green. The cases that keep the even rows
        // therefore cannot pass by comparing the brightness of the whole picture; the probe pixels
        // have to decide.
        return makeColour(r / 2, (r % 2) * 200, 0);
    });
    processor.ProcessStill(frame(bits));
    const StillImage& still = processor.still();
    ASSERT_EQ(still.width(), 640);
    ASSERT_EQ(still.height(), 480);
    EXPECT_EQ(still.pixel(0, 0), makeColour(c.firstRow / 2, (c.firstRow % 2) * 200, 0));
    // Rows 476 and 477 share the red value 238, and green tells them apart: 0 for the even row,
    // 200 for the odd one.
    EXPECT_EQ(still.pixel(479, 0), makeColour(c.lastRow / 2, (c.lastRow % 2) * 200, 0));
    // One field only: every row has that field's parity.
    for (int r = 0; r < 480; ++r) {
        // Column 5 lies away from the probe column, so green depends on the row alone. The check
        // is fatal, so a wrong field is reported once and not for hundreds of rows.
        ASSERT_EQ(greenOf(still.pixel(r, 5)), (c.firstRow % 2) * 200) << r;
    }
}

// With three equal channels, the probe sums are 150 against 600, then 600 against 150, then 270 on
// both sides.
INSTANTIATE_TEST_SUITE_P(ProbeSums, FlashFieldTest,
                         ::testing::Values(FieldCase{"LowerBrighterKeepsOddRows", 50, 200, 1, 477},
                                           FieldCase{"UpperBrighterKeepsEvenRows", 200, 50, 0, 476},
                                           // Equal sums keep the even rows; row 0 is not moved.
                                           FieldCase{"EqualSumsKeepEvenRowsAndRowZero", 90, 90, 0,
                                                     476}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StillProcessingTest, AFlashFrameIsFieldExtractedBeforeItIsSharpened) {
    settings.m_FlashCapture = 1;
    settings.m_Sharpness = 3;
    const std::vector<std::uint8_t> bits = testing::portraitFrame();
    processor.ProcessStill(frame(bits));

    settings.m_Sharpness = -1;
    // This second processor shares the settings record, now with sharpening off. The first one's
    // still is already finished, so the change does not touch it.
    StillProcessor unsharpened{settings, clock, notice, clipboard};
    unsharpened.ProcessStill(frame(bits));
    StillImage expected = unsharpened.still();
    // 900 is the strength for sharpness 3. Without flash the order is the reverse, sharpening
    // before the trim, so a change to one path must not be carried over to the other.
    expected.sharpen(900);  // after the field, the turn and the trim
    EXPECT_TRUE(sameBytes(processor.still(), expected));
}

// --- the pixel copy and the colour correction -------------------------------------------------

TEST_F(StillProcessingTest, ThePixelCopyHoldsTheUncorrectedStillRowByRow) {
    processor.ProcessStill(frame(frameOf(coordinate)));
    const std::uint32_t* pixels = processor.capturePixels();
    ASSERT_NE(pixels, nullptr);
    const StillImage& still = processor.still();
    for (int r : {0, 1, 467}) {
        for (int c : {0, 1, 623}) {
            // The copy's rows follow each other without padding, at the still's own width. The
            // last index checked is 467 × 624 + 623 = 292031, the final element of 624 × 468.
            EXPECT_EQ(pixels[r * 624 + c], still.pixel(r, c));
        }
    }
    // The pointer taken above must not be used after this call.
    processor.releaseCapturePixels();
    EXPECT_EQ(processor.capturePixels(), nullptr);
}

TEST_F(StillProcessingTest, CorrectionsAreClampedAndGreenNeverChanges) {
    const std::vector<std::uint8_t> bits = frameOf(
        [](int, int c) { return c < 320 ? makeColour(250, 77, 10) : makeColour(5, 200, 250); });
    processor.ProcessStill(frame(bits));
    settings.m_RedLiveCorrection = 20;
    // A negative correction is stored as an unsigned byte, here 226, and has to be read back as
    // signed: blue 250 must become 220.
    settings.m_BlueLiveCorrection = static_cast<std::uint8_t>(-30);
    processor.ApplyColorCorrection();
    // Still column 0 is frame column 8, in the left half: red 250 + 20 stops at 255 and blue 10 −
    // 30 stops at 0. Column 623 is frame column 631, in the right half, where 5 + 20 = 25 stays in
    // range.
    EXPECT_EQ(processor.still().pixel(10, 0), makeColour(255, 77, 0));
    EXPECT_EQ(processor.still().pixel(10, 623), makeColour(25, 200, 220));
}

TEST_F(StillProcessingTest, CorrectionsStartFromTheUncorrectedCopyEveryTime) {
    const std::vector<std::uint8_t> bits = testing::portraitFrame();
    processor.ProcessStill(frame(bits));
    const StillImage uncorrected = processor.still();
    settings.m_RedLiveCorrection = 10;
    processor.ApplyColorCorrection();
    const StillImage once = processor.still();
    // Makes sure the correction changed something; otherwise the equalities below would hold even
    // if it did nothing.
    EXPECT_FALSE(sameBytes(once, uncorrected));
    processor.ApplyColorCorrection();
    EXPECT_TRUE(sameBytes(processor.still(), once));  // a second pass does not add again
    settings.m_RedLiveCorrection = 0;
    processor.ApplyColorCorrection();
    EXPECT_TRUE(sameBytes(processor.still(), uncorrected));  // back to 0: exactly as taken
}

TEST_F(StillProcessingTest, TheFlashSettingPicksTheCorrectionPair) {
    // An even grey looks the same after field extraction, stretching and trimming, so the flash
    // and live passes differ only by their corrections.
    const std::vector<std::uint8_t> bits =
        frameOf([](int, int) { return makeColour(100, 100, 100); });
    settings.m_RedFlashCorrection = 7;
    settings.m_BlueFlashCorrection = static_cast<std::uint8_t>(-7);
    settings.m_RedLiveCorrection = static_cast<std::uint8_t>(-3);
    settings.m_BlueLiveCorrection = 3;
    for (int flash : {0, 1}) {
        settings.m_FlashCapture = flash;
        // The still is taken again in each pass, so that both the processing and the correction
        // run under the same flash setting.
        processor.ProcessStill(frame(bits));
        processor.ApplyColorCorrection();
        EXPECT_EQ(processor.still().pixel(200, 200),
                  flash ? makeColour(107, 100, 93) : makeColour(97, 100, 103))
            << flash;
    }
}

TEST_F(StillProcessingTest, TheReviewSlidersCorrectionsAreAppliedAsGiven) {
    const std::vector<std::uint8_t> bits =
        frameOf([](int, int) { return makeColour(100, 100, 100); });
    processor.ProcessStill(frame(bits));
    settings.m_PreviewCapture = 1;
    ReviewStill& review = processor;
    // The arguments are used in place of the corrections in the settings: red 100 − 50 = 50, blue
    // 100 + 30 = 130. The later call with zeros gives 100 again because it too starts from the
    // uncorrected copy.
    review.applyColorCorrection(-50, 30);
    EXPECT_EQ(processor.still().pixel(10, 10), makeColour(50, 100, 130));
    review.applyColorCorrection(0, 0);
    EXPECT_EQ(processor.still().pixel(10, 10), makeColour(100, 100, 100));
    EXPECT_EQ(display.shown.size(), 2u);
}

TEST_F(StillProcessingTest, UnderReviewTheCorrectedStillIsShown) {
    processor.ProcessStill(frame(testing::portraitFrame()));
    settings.m_PreviewCapture = 0;
    processor.ApplyColorCorrection();
    EXPECT_TRUE(display.shown.empty());
    settings.m_PreviewCapture = 1;
    settings.m_RedLiveCorrection = 5;
    processor.ApplyColorCorrection();
    // Exactly one picture: the correction made with the preview setting at 0 added none. The check
    // is fatal because the next line reads the first element.
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_TRUE(sameBytes(display.shown[0], processor.still()));
}

TEST_F(StillProcessingTest, APixelCopyWithoutMemoryIsReportedAndNothingIsWrittenThroughIt) {
    testing::RefusingPixelMemory refusing;
    StillProcessor starved{settings, clock, notice, clipboard, refusing};
    const std::vector<std::uint8_t> bits = testing::portraitFrame();
    starved.ProcessStill(frame(bits));
    // One request means that a refused allocation is not tried again.
    EXPECT_EQ(refusing.requests, 1);
    EXPECT_EQ(starved.capturePixels(), nullptr);
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0], (Entry{Entry::Kind::MessageBox,
                                        StillProcessor::kPixelCopyFailedText, "Korvane", 0, 0}));
    // The still is kept as processed; a correction leaves it so.
    const StillImage kept = starved.still();
    // The trimmed width shows that the processing was completed although the pixel copy could not
    // be made.
    ASSERT_EQ(kept.width(), 624);
    // A correction this large would visibly alter the still if it were applied, so the equality
    // below is a real test.
    settings.m_RedLiveCorrection = 40;
    starved.ApplyColorCorrection();
    EXPECT_TRUE(sameBytes(starved.still(), kept));
}

TEST_F(StillProcessingTest, WaitsAndAsksForTheClipboardBeepingWhenItCannotBeHad) {
    const std::vector<std::uint8_t> bits = testing::portraitFrame();
    processor.ProcessStill(frame(bits));
    // The wait runs on the virtual clock, so the test checks the full 125 ms without spending
    // them.
    EXPECT_EQ(clock.now(), std::chrono::milliseconds(125));
    EXPECT_EQ(clipboard.opens, 1);
    EXPECT_TRUE(notice.entries.empty());

    clipboard.available = false;
    processor.ProcessStill(frame(bits));
    // The first run left the list empty, so this single entry comes from the run with the
    // clipboard unavailable.
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0], (Entry{Entry::Kind::Beep, {}, {}, 100, 500}));
    EXPECT_TRUE(processor.still().hasImage());  // processing goes on
}

TEST_F(StillProcessingTest, AFrameThatCannotBeLoadedLeavesNoStill) {
    // A good frame comes first so that there is an old still and an old pixel copy, both of which
    // the failed load must clear.
    processor.ProcessStill(frame(testing::portraitFrame()));
    ASSERT_TRUE(processor.still().hasImage());
    // The header is the same valid one as before; only the null pointer and zero size make the
    // frame impossible to load.
    processor.ProcessStill({{640, 480, 24, 3782, 3782}, nullptr, 0});
    EXPECT_FALSE(processor.still().hasImage());
    EXPECT_EQ(processor.capturePixels(), nullptr);
    processor.ApplyColorCorrection();  // nothing to correct, nothing shown
}

}  // namespace
}  // namespace korvane::capture
