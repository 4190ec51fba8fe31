// The tone curve's steps and blend, and the quantisation tables for each quality.
#include <gtest/gtest.h>

#include "camera/camera_tables.h"

namespace korvane {
namespace {

// One input level with the output that each of the four steps must give there. t[k] belongs to
// toneCurveStep(k), which failure messages print as T1 to T4, so t[0] is T1.
struct TellingEntry {
    int level;
    int t[4];
};

// Levels sit close together at the dark end, where the steps rise fastest, and spread out above
// it. At 254 the four steps meet again.
constexpr TellingEntry kTelling[] = {
    {1, {3, 4, 8, 10}},          {2, {6, 9, 17, 21}},         {3, {9, 13, 26, 31}},
    {4, {13, 18, 35, 42}},       {5, {14, 22, 43, 53}},       {6, {15, 38, 64, 82}},
    {8, {18, 45, 71, 89}},       {16, {35, 66, 93, 111}},     {32, {62, 94, 120, 137}},
    {64, {102, 132, 155, 168}},  {96, {134, 160, 179, 189}},  {128, {163, 183, 199, 206}},
    {160, {189, 203, 215, 220}}, {192, {213, 222, 230, 232}}, {224, {235, 238, 243, 243}},
    {254, {254, 254, 254, 254}},
};

TEST(ToneCurveSteps, HoldTheDefiningLevels) {
    for (const TellingEntry& e : kTelling) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(toneCurveStep(k)[e.level], e.t[k]) << "T" << k + 1 << " level " << e.level;
        }
    }
}

// Equal neighbours are allowed, both along a step and between steps: at level 254 all four give
// 254, so a strict comparison would fail.
TEST(ToneCurveSteps, AreMonotoneFromBlackToWhiteAndOrdered) {
    for (int k = 0; k < 4; ++k) {
        const auto& t = toneCurveStep(k);
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[255], 255);
        for (int i = 1; i < 256; ++i) {
            EXPECT_LE(t[i - 1], t[i]) << "T" << k + 1 << " falls at " << i;
            if (k == 0) {
                EXPECT_GE(t[i], i) << "T1 below the identity at " << i;
            } else {
                EXPECT_GE(t[i], toneCurveStep(k - 1)[i]) << "T" << k + 1 << " below at " << i;
            }
        }
    }
}

TEST(ToneCurveSteps, BendConcavelyAboveTheDarkSegment) {
    // Average slope over successive 32-level spans never grows between 16 and 224.
    for (int k = 0; k < 4; ++k) {
        const auto& t = toneCurveStep(k);
        // Larger than any possible rise, since a step spans 0 to 255, so the first span always
        // passes.
        int previous = 1000;
        // The spans start at 16, 48, 80, 112, 144 and 176; one starting at 208 would end at 240,
        // past the limit.
        for (int i = 16; i + 32 <= 224; i += 32) {
            const int rise = t[i + 32] - t[i];
            // The extra 1 absorbs rounding to whole levels, which can make a span look slightly
            // steeper than the one before it.
            EXPECT_LE(rise, previous + 1) << "T" << k + 1 << " at " << i;
            previous = rise;
        }
    }
}

struct CurveCase {
    unsigned a, b;
    int level, expected;
};

// With b = 70 the curve lies 70 - 64 = 6 parts in 64 of the way from T1 to T2. At level 64 that is
// 102 + (132 - 102) * 6 / 64 = 104, the fraction dropped.
TEST(ToneCurve, WorkedExamples) {
    const CurveCase cases[] = {
        {0, 70, 32, 65},   {0, 70, 64, 104},   {0, 70, 128, 164},
        {255, 0, 64, 191}, {255, 0, 128, 213}, {0, 0, 200, 200},
    };
    for (const CurveCase& c : cases) {
        EXPECT_EQ(makeToneCurve(c.a, c.b)[c.level], c.expected)
            << "a=" << c.a << " b=" << c.b << " level " << c.level;
    }
}

TEST(ToneCurve, IdentityWithoutLiftOrBlend) {
    const auto curve = makeToneCurve(0, 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(curve[i], i);
    }
}

// Each 64 of b moves the curve on by one step, from the identity at 0 to T3 at 192. T4 would need
// 256, so 255 stops at 63/64 of the last stretch: level 64 gives 155 + 13 * 63 / 64 = 167, one
// short of T4's 168.
TEST(ToneCurve, BlendLandsOnEachStepAndNearTheLast) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(makeToneCurve(0, 64u * (k + 1)), toneCurveStep(k)) << "b=" << 64 * (k + 1);
    }
    const auto top = makeToneCurve(0, 255);
    for (int v = 0; v < 256; ++v) {
        const int t3 = toneCurveStep(2)[v];
        const int t4 = toneCurveStep(3)[v];
        EXPECT_EQ(top[v], t3 + ((t4 - t3) * 63) / 64);
    }
}

TEST(ToneCurve, LiftRaisesShadowsAndStaysWithinRange) {
    for (unsigned a : {0u, 1u, 64u, 128u, 254u, 255u}) {
        const auto curve = makeToneCurve(a, 0);
        // The height the lift gives level 64, from 64 at a = 0 (no lift) to 191 at a = 255. The
        // halving drops the remainder, so 0 and 1 share a height, as do 254 and 255.
        const int t = static_cast<int>(a / 2) + 64;
        // Level 63 lies on the straight line from black to that height: for a = 255, 4 * 191 * 63
        // / 256 = 188.
        EXPECT_EQ(curve[63], (4 * t * 63) / 256) << a;
        for (int i = 1; i < 256; ++i) {
            EXPECT_LE(curve[i - 1], curve[i]) << "a=" << a << " level " << i;
        }
    }
}

// The expected values fit base * (100 - quality) / 100, rounded down and never below 1. At quality
// 75 a base of 22 gives 5.5 and so 5; rounding to nearest would break this.
TEST(QuantTables, QualityExamples) {
    const auto q75 = makeQuantTables(75);
    const std::uint16_t luma75[] = {8, 5, 6, 7, 6, 5, 8, 7};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(q75[i], luma75[i]) << i;
    }
    const auto q50 = makeQuantTables(50);
    const std::uint16_t annexK[] = {16, 11, 12, 14, 12, 10, 16, 14};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(q50[i], annexK[i]) << i;
    }
    const auto q0 = makeQuantTables(0);
    const std::uint16_t base[] = {32, 22, 24, 28, 24, 20, 32, 28};
    const std::uint16_t chroma[] = {34, 36, 36, 48, 42, 48, 94, 52};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(q0[i], base[i]) << i;
        // The chrominance table follows the 64 luminance entries in the same array.
        EXPECT_EQ(q0[64 + i], chroma[i]) << i;
    }
    // The scale is zero here, so the minimum of 1 decides each entry; a zero divisor could not be
    // used for quantising.
    for (std::uint16_t v : makeQuantTables(100)) {
        EXPECT_EQ(v, 1);
    }
    const auto q99 = makeQuantTables(99);
    for (int k = 0; k < 128; ++k) {
        // One percent of the base reaches 2 only from 200 up; smaller entries give 1, either
        // directly or through the minimum.
        EXPECT_EQ(q99[k], q0[k] >= 200 ? 2 : 1) << k;
    }
}

// Tables K.1 and K.2 of ITU-T T.81 as a JPEG stream carries them, in zig-zag order. The base
// table is twice these, so quality 50 gives them exactly and quality 0 twice them, at all 128.
constexpr std::uint16_t kAnnexKLuminanceZigzag[64] = {
    16, 11, 12,  14,  12,  10, 16, 14,  13,  14,  18,  17,  16, 19,  24,  40,
    26, 24, 22,  22,  24,  49, 35, 37,  29,  40,  58,  51,  61, 60,  57,  51,
    56, 55, 64,  72,  92,  78, 64, 68,  87,  69,  55,  56,  80, 109, 81,  87,
    95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
// The largest entry, 99, doubles to 198, so at quality 99 the whole chrominance half is 1.
constexpr std::uint16_t kAnnexKChrominanceZigzag[64] = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Base entries are even, so halving them for quality 50 loses nothing and both comparisons can be
// exact.
TEST(QuantTables, BaseTableIsAnnexKDoubledAtEveryEntry) {
    const auto q50 = makeQuantTables(50);
    const auto q0 = makeQuantTables(0);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(q50[k], kAnnexKLuminanceZigzag[k]) << "luminance " << k;
        EXPECT_EQ(q50[64 + k], kAnnexKChrominanceZigzag[k]) << "chrominance " << k;
        EXPECT_EQ(q0[k], 2 * kAnnexKLuminanceZigzag[k]) << "luminance " << k;
        EXPECT_EQ(q0[64 + k], 2 * kAnnexKChrominanceZigzag[k]) << "chrominance " << k;
    }
}

TEST(QuantTables, QualityAboveHundredIsHundred) {
    EXPECT_EQ(makeQuantTables(150), makeQuantTables(100));
}

}  // namespace
}  // namespace korvane
