// Tests of the still picture's pixel operations: turns, trims and copies keep every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/still_image.h"
#include "capture/still_kernels.h"
#include "capture/tests/still_test_pictures.h"

namespace korvane::capture {
namespace {

using testing::coordinateStill;
using testing::noiseStill;

// --- load, rows and pixels -----------------------------------------------------------------

TEST(StillImage, LoadsABottomUpFrameWithRowZeroAtTheTopAndKeepsTheResolution) {
    // 3 × 2, rows padded to 12 bytes, stored bottom row first.
    const std::vector<std::uint8_t> frame = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,  // bottom row
        10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE,  // top row
    };
    // The header gives width, height, bits per pixel and the two resolutions. A row of three
    // pixels takes 9 bytes, so the rows lie 12 bytes apart, and the 0xEE filler must not reach the
    // picture.
    StillImage still;
    ASSERT_TRUE(still.load({3, 2, 24, 3782, 4728}, frame.data(), frame.size()));
    EXPECT_EQ(still.width(), 3);
    EXPECT_EQ(still.height(), 2);
    EXPECT_EQ(still.xPelsPerMeter(), 3782);
    EXPECT_EQ(still.yPelsPerMeter(), 4728);
    // Nine bytes are 3 pixels × 3 without the filler: readRow hands out only the pixels.
    std::vector<std::uint8_t> row(9);
    ASSERT_TRUE(still.readRow(0, row));
    EXPECT_EQ(row, (std::vector<std::uint8_t>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
    // pixel takes the row first. Row 1 is the bottom row and its last pixel is stored as 7, 8, 9,
    // which is blue, green, red, so red is 9.
    EXPECT_EQ(still.pixel(1, 2), makeColour(9, 8, 7));  // 0x00BBGGRR: red in the low byte
    EXPECT_EQ(still.pixel(1, 2), 0x00070809u);

    // The same picture stored top row first (negative height).
    const std::vector<std::uint8_t> topDown(frame.begin() + 12, frame.end());
    // The rows change places while each keeps its own bytes and filler: the second 12 bytes of the
    // frame come first, then the first 12.
    std::vector<std::uint8_t> both(topDown);
    both.insert(both.end(), frame.begin(), frame.begin() + 12);
    StillImage other;
    ASSERT_TRUE(other.load({3, -2, 24, 1, 1}, both.data(), both.size()));
    // Both storage orders must end in the same bytes. The resolutions differ (1 against 3782 and
    // 4728) and are left out of the comparison.
    EXPECT_TRUE(std::equal(still.bytes().begin(), still.bytes().end(), other.bytes().begin(),
                           other.bytes().end()));
}

TEST(StillImage, RefusesFramesItCannotReadAndThenHoldsNoImage) {
    // 24 bytes are exactly two rows of 12, so in each case just the one named thing is wrong.
    const std::vector<std::uint8_t> frame(24, 0);
    struct Case {
        FrameHeader header;
        std::size_t bytes;
    };
    const Case cases[] = {
        {{3, 2, 32, 0, 0}, 24},  // not 24-bit
        {{0, 2, 24, 0, 0}, 24},  // no width
        {{3, 0, 24, 0, 0}, 24},  // no height
        {{3, 2, 24, 0, 0}, 20},  // fewer bytes than the rows need
    };
    for (const Case& c : cases) {
        // The still starts with a picture, so hasImage shows that a refused load drops the old one
        // too and does not leave it to be taken for the new frame.
        StillImage still = coordinateStill(4, 4);
        EXPECT_FALSE(still.load(c.header, frame.data(), c.bytes));
        EXPECT_FALSE(still.hasImage());
    }
    // Here header and count are right and only the data pointer is null.
    StillImage still;
    EXPECT_FALSE(still.load({3, 2, 24, 0, 0}, nullptr, 24));
}

TEST(StillImage, PixelsOutsideTheImageReadAsZeroAndAreNotWritten) {
    StillImage still = coordinateStill(4, 3);
    const std::vector<std::uint8_t> before(still.bytes().begin(), still.bytes().end());
    // The picture is 4 wide and 3 high: row 3 and column 4 are the first ones past the end, −1 the
    // last ones before the start.
    for (auto [r, c] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 4}}) {
        EXPECT_EQ(still.pixel(r, c), 0u);
        still.setPixel(r, c, 0xFFFFFF);
    }
    // A write with a wrong column could land in a neighbouring row, since column 4 of one row is
    // next to column 0 of the following one. Comparing the whole buffer would show that.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), still.bytes().begin()));
    // The last valid pixel, (height − 1, width − 1), must still be writable, so the bounds check
    // is not one too strict.
    still.setPixel(2, 3, makeColour(1, 2, 3));
    EXPECT_EQ(still.pixel(2, 3), makeColour(1, 2, 3));
    still.free();
    EXPECT_FALSE(still.hasImage());
    EXPECT_EQ(still.pixel(0, 0), 0u);
}

// --- rotate ----------------------------------------------------------------------------------

TEST(StillImage, PlusNinetyTurnsClockwiseAsTheDisplayShowsRotationOne) {
    // The two resolutions differ so that their exchange by the turn can be seen.
    const StillImage source = coordinateStill(5, 3, 3000, 4000);
    StillImage still = source;
    ASSERT_TRUE(still.rotate(9000));
    ASSERT_EQ(still.width(), 3);
    ASSERT_EQ(still.height(), 5);
    // The source's top row runs down the right-hand column, read from top to bottom.
    for (int c = 0; c < 5; ++c) {
        // A clockwise turn takes the source pixel (r, c) to (c, height − 1 − r). With height 3,
        // row 0 lands in column 2.
        EXPECT_EQ(still.pixel(c, 2), source.pixel(0, c)) << c;
    }
    // Top-left corner to the top-right, bottom-left to the top-left.
    EXPECT_EQ(still.pixel(0, 2), source.pixel(0, 0));
    // By the same rule (2, 0) goes to (0, 3 − 1 − 2), the new top-left corner.
    EXPECT_EQ(still.pixel(0, 0), source.pixel(2, 0));
    // The axes change places, so the pixels per metre change places with them: 3000 × 4000 becomes
    // 4000 × 3000.
    EXPECT_EQ(still.xPelsPerMeter(), 4000);
    EXPECT_EQ(still.yPelsPerMeter(), 3000);
}

TEST(StillImage, MinusNinetyTurnsCounterClockwise) {
    const StillImage source = coordinateStill(5, 3);
    StillImage still = source;
    ASSERT_TRUE(still.rotate(-9000));
    ASSERT_EQ(still.width(), 3);
    ASSERT_EQ(still.height(), 5);
    // The source's top row runs up the left-hand column.
    for (int c = 0; c < 5; ++c) {
        // Counter-clockwise, (r, c) goes to (width − 1 − c, r). With width 5, the top-left pixel
        // (0, 0) lands at (4, 0), the bottom of the left-hand column.
        EXPECT_EQ(still.pixel(4 - c, 0), source.pixel(0, c)) << c;
    }
    // Turning back, and four quarter turns, give the picture back.
    StillImage back = still;
    ASSERT_TRUE(back.rotate(9000));
    StillImage round = source;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(round.rotate(9000));
    }
    // A turn only moves pixels, so the way back loses nothing and the comparison can be exact. The
    // width is checked first, since equal bytes alone would not tell a 5 × 3 picture from a 3 × 5
    // one.
    for (const StillImage* s : {&back, &round}) {
        ASSERT_EQ(s->width(), 5);
        EXPECT_TRUE(std::equal(source.bytes().begin(), source.bytes().end(), s->bytes().begin(),
                               s->bytes().end()));
    }
}

TEST(StillImage, OtherAnglesAndAnEmptyImageAreNotTurned) {
    StillImage still = coordinateStill(5, 3);
    // 9000 stands for ninety degrees. A half turn, 18000, is refused as well; it has to be made of
    // two quarter turns. 9001 shows that the angle is not rounded.
    for (int angle : {0, 4500, 18000, 9001}) {
        EXPECT_FALSE(still.rotate(angle)) << angle;
        EXPECT_EQ(still.width(), 5);
    }
    StillImage empty;
    EXPECT_FALSE(empty.rotate(9000));
}

// --- resize ----------------------------------------------------------------------------------

TEST(StillImage, ResizeInterpolatesBetweenPixelCentresAndRepeatsTheEdges) {
    // Two rows, 0 and 100, to four rows: centres at −0.25 (edge), 0.25, 0.75, 1.25 (edge).
    StillImage still;
    // Row 0 is not written below, so the expected values rely on create giving a black picture.
    ASSERT_TRUE(still.create(2, 2, 1, 1));
    still.setPixel(1, 0, makeColour(100, 100, 100));
    still.setPixel(1, 1, makeColour(100, 100, 100));
    ASSERT_TRUE(still.resize(2, 4));
    ASSERT_EQ(still.height(), 4);
    // Row r of the result is centred at (r + 0.5) × 2/4 − 0.5 in the source. Row 1 gives 0.25, a
    // quarter of the way from 0 to 100, so 25; row 3 gives 1.25, past the last centre, and repeats
    // 100.
    const int expected[] = {0, 25, 75, 100};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(redOf(still.pixel(r, 0)), expected[r]) << r;
        EXPECT_EQ(still.pixel(r, 0), still.pixel(r, 1));
    }
    // The same along a row: two columns to four, and to three (centres at 1/6, 1, 11/6).
    StillImage row;
    ASSERT_TRUE(row.create(2, 1, 1, 1));
    // The three channels differ, so a mix-up of channels while blending would show.
    row.setPixel(0, 1, makeColour(100, 200, 40));
    StillImage wider = row;
    ASSERT_TRUE(wider.resize(4, 1));
    // The weights are 0, 0.25, 0.75 and 1 of (100, 200, 40); a quarter of it is (25, 50, 10).
    const Colour expectedRow[] = {makeColour(0, 0, 0), makeColour(25, 50, 10),
                                  makeColour(75, 150, 30), makeColour(100, 200, 40)};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(wider.pixel(0, c), expectedRow[c]) << c;
    }
    ASSERT_TRUE(row.resize(3, 2));
    // The middle of three columns falls halfway between the two source pixels: half of (100, 200,
    // 40). Reading row 1 also shows that the single source row is repeated downwards.
    EXPECT_EQ(row.pixel(1, 1), makeColour(50, 100, 20));
    EXPECT_EQ(row.pixel(1, 2), makeColour(100, 200, 40));
}

TEST(StillImage, ResizeToTheSameSizeChangesNothingAndAFieldDoublesSmoothly) {
    const StillImage source = noiseStill(16, 9, 3);
    StillImage same = source;
    ASSERT_TRUE(same.resize(16, 9));
    // At equal sizes each target centre falls on a source centre, so nothing is blended and noise
    // must come back byte for byte.
    EXPECT_TRUE(std::equal(source.bytes().begin(), source.bytes().end(), same.bytes().begin()));

    // A vertical ramp of 239 rows stretched to 480 stays a ramp: never falling, ends kept.
    StillImage ramp;
    ASSERT_TRUE(ramp.create(640, 239, 3782, 3782));
    for (int r = 0; r < 239; ++r) {
        // Each byte of row r is r. With 239 rows the highest value is 238, which still fits in a
        // byte.
        std::memset(ramp.row(r), r, ramp.rowBytes());
    }
    ASSERT_TRUE(ramp.resize(640, 480));
    EXPECT_EQ(ramp.row(0)[0], 0);
    // Row 479 is centred at 479.5 × 239/480 − 0.5, about 238.25. That lies beyond the last source
    // row, so the edge is repeated and 238 stays whole.
    EXPECT_EQ(ramp.row(479)[0], 238);
    for (int r = 1; r < 480; ++r) {
        EXPECT_LE(ramp.row(r - 1)[0], ramp.row(r)[0]) << r;
        // The first and the last byte of the row, index 1919, must agree: a row is flat, and the
        // end of a vector loop must not round otherwise than its body.
        EXPECT_EQ(ramp.row(r)[0], ramp.row(r)[639 * 3 + 2]) << r;
    }
    // resize leaves the stored resolution as it was, although the height has doubled.
    EXPECT_EQ(ramp.xPelsPerMeter(), 3782);
}

// --- trim ------------------------------------------------------------------------------------

TEST(StillImage, TrimKeepsTheRectangleAndRefusesOneThatDoesNotFit) {
    StillImage still = coordinateStill(640, 480);
    // The arguments are left, top, width, height, whereas pixel takes row and column. Left 8 and
    // top 6 therefore make (6, 8) the new origin, and the last pixel (467, 623) comes from (473,
    // 631).
    ASSERT_TRUE(still.trim(8, 6, 624, 468));
    EXPECT_EQ(still.width(), 624);
    EXPECT_EQ(still.height(), 468);
    EXPECT_EQ(still.pixel(0, 0), coordinateStill(640, 480).pixel(6, 8));
    EXPECT_EQ(still.pixel(467, 623), coordinateStill(640, 480).pixel(473, 631));

    struct Rect {
        int left, top, width, height;
    };
    // The limits are those of the trimmed picture, 624 × 468. Several cases miss by one: 615 + 10
    // = 625, 459 + 10 = 469 and 1 + 624 = 625.
    for (const Rect& r :
         {Rect{-1, 0, 10, 10}, Rect{0, -1, 10, 10}, Rect{615, 0, 10, 10}, Rect{0, 459, 10, 10},
          Rect{0, 0, 0, 10}, Rect{0, 0, 10, 0}, Rect{1, 0, 624, 10}}) {
        EXPECT_FALSE(still.trim(r.left, r.top, r.width, r.height))
            << r.left << "," << r.top << " " << r.width << "x" << r.height;
        // A refused trim must leave the picture alone; the next case also counts on the size being
        // unchanged.
        EXPECT_EQ(still.width(), 624);
    }
}

// --- sharpen ---------------------------------------------------------------------------------

// A grey step from `dark` to `light` across the middle column of a 16 × 8 still.
StillImage greyStep(int dark, int light) {
    StillImage still;
    still.create(16, 8, 1, 1);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 16; ++c) {
            const int v = c < 8 ? dark : light;
            still.setPixel(r, c, makeColour(v, v, v));
        }
    }
    return still;
}

TEST(StillImage, SharpeningIsStrongerForALargerStrengthAndLeavesFlatAreasAlone) {
    int lastOvershoot = 0;
    // Each overshoot must exceed the one before, so this loop needs kSharpenStrengths in ascending
    // order.
    for (int strength : kSharpenStrengths) {
        StillImage still = greyStep(80, 160);
        still.sharpen(strength);
        // The light side of the edge gets lighter, the dark side darker, more for more strength.
        const int overshoot = redOf(still.pixel(4, 8)) - 160;
        // Column 7 is the last dark one and column 8 the first light one. Both differences are
        // taken so that sharpening makes them positive.
        const int undershoot = 80 - redOf(still.pixel(4, 7));
        EXPECT_GT(overshoot, lastOvershoot) << strength;
        EXPECT_GT(undershoot, 0) << strength;
        lastOvershoot = overshoot;
        // Away from the edge nothing changes.
        EXPECT_EQ(still.pixel(4, 2), makeColour(80, 80, 80)) << strength;
        // Columns 2 and 13 lie five columns from the edge, outside the reach of the sharpening.
        EXPECT_EQ(still.pixel(4, 13), makeColour(160, 160, 160)) << strength;
    }
    EXPECT_GE(lastOvershoot, 15);  // strength 900 is plainly visible on an 80-level edge
}

TEST(StillImage, SharpeningShiftsNoColourAndClampsAtBlackAndWhite) {
    // A skin-coloured area next to a darker one: every channel moves by the same amount, so the
    // hue at the edge is kept.
    StillImage still;
    still.create(16, 8, 1, 1);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 16; ++c) {
            still.setPixel(r, c, c < 8 ? makeColour(120, 80, 60) : makeColour(200, 150, 120));
        }
    }
    const StillImage before = still;
    still.sharpen(900);
    for (int c = 0; c < 16; ++c) {
        const Colour a = before.pixel(3, c);
        const Colour b = still.pixel(3, c);
        // d is signed: negative on the dark side, positive on the light side. The three channels
        // can only agree while none of them is clamped, so the clamped case has its own picture
        // below.
        const int d = redOf(b) - redOf(a);
        EXPECT_EQ(greenOf(b) - greenOf(a), d) << c;
        EXPECT_EQ(blueOf(b) - blueOf(a), d) << c;
    }
    // Black against white: the overshoot would leave 0..255; it is clamped there.
    StillImage hard = greyStep(0, 255);
    hard.sharpen(900);
    EXPECT_EQ(hard.pixel(4, 7), makeColour(0, 0, 0));
    EXPECT_EQ(hard.pixel(4, 8), makeColour(255, 255, 255));
    EXPECT_EQ(hard.pixel(4, 6), makeColour(0, 0, 0));
}

TEST(StillImage, NoStrengthMeansNoChange) {
    // A negative strength must not soften the picture; like zero, it leaves the bytes alone.
    for (int strength : {0, -200}) {
        StillImage still = noiseStill(20, 10, 7);
        const StillImage before = still;
        still.sharpen(strength);
        EXPECT_TRUE(
            std::equal(before.bytes().begin(), before.bytes().end(), still.bytes().begin()));
    }
}

// --- the fast kernels against the reference --------------------------------------------------

TEST(StillKernels, FastSharpeningGivesTheReferenceBytes) {
    struct Size {
        int width, height;
    };
    // Both forms share this buffer over all sizes, so each call must cope with whatever size and
    // contents the previous one left.
    std::vector<std::int16_t> scratch;
    std::uint32_t seed = 1;
    // Beside the full pictures there are sizes with no inner pixels at all, such as 1 × 1 and 2 ×
    // 2, and 33 × 17, whose width is no multiple of a vector.
    for (const Size size : {Size{640, 480}, Size{624, 468}, Size{1, 1}, Size{1, 7}, Size{7, 1},
                            Size{2, 2}, Size{33, 17}, Size{480, 640}}) {
        for (int strength : {200, 250, 600, 900, 1}) {
            // The seed goes up with each case, so no two cases of one size share their noise.
            const StillImage source = noiseStill(size.width, size.height, seed++);
            StillImage reference = source;
            StillImage fast = source;
            kernels::sharpenReference(reference.row(0), size.width, size.height,
                                      reference.rowBytes(), strength, scratch);
            kernels::sharpen(fast.row(0), size.width, size.height, fast.rowBytes(), strength,
                             scratch);
            EXPECT_TRUE(std::equal(reference.bytes().begin(), reference.bytes().end(),
                                   fast.bytes().begin()))
                << size.width << "x" << size.height << " strength " << strength << " ("
                << kernels::fastFormName() << ")";
        }
    }
}

TEST(StillKernels, FastCorrectionPackingAndBlendingGiveTheReferenceBytes) {
    const StillImage source = noiseStill(623, 5, 11);  // odd count: the vector loops' tails
    // The five rows are taken as one run of 623 × 5 = 3115 pixels, starting at row 0.
    const std::size_t n = static_cast<std::size_t>(source.width()) * 5;
    std::vector<std::uint32_t> reference(n), fast(n);
    kernels::packReference(source.row(0), n, reference.data());
    kernels::pack(source.row(0), n, fast.data());
    EXPECT_EQ(reference, fast);
    // This ties the reference itself to pixel(), so both forms cannot agree on a wrong byte order.
    EXPECT_EQ(reference[0], source.pixel(0, 0));
    for (int weight : {0, 1, 64, 128, 255, 256}) {
        std::vector<std::uint8_t> a(n), b(n);
        // Here n counts bytes, not pixels: 3115 bytes from each starting point, more than one row
        // holds. Weights 0 and 256 are the two ends of the blend.
        kernels::blendRowsReference(source.row(0), source.row(1), n, weight, a.data());
        kernels::blendRows(source.row(0), source.row(1), n, weight, b.data());
        EXPECT_EQ(a, b) << weight;
    }
    // The pairs take in no shift, opposite signs, both ends of a signed byte, and ±255, which a
    // signed byte cannot hold. Arithmetic that is too narrow would part from the reference there.
    for (auto [red, blue] : {std::pair{0, 0}, {20, -30}, {-128, 127}, {255, -255}, {-1, 1}}) {
        std::vector<std::uint8_t> a(n * 3), b(n * 3);
        // Both forms read the reference's packed pixels, so a fault in pack cannot show up as one
        // in correct.
        kernels::correctReference(reference.data(), n, a.data(), red, blue);
        kernels::correct(reference.data(), n, b.data(), red, blue);
        EXPECT_EQ(a, b) << red << "," << blue;
    }
}

}  // namespace
}  // namespace korvane::capture
