// Tests of auto positioning against the simulated camera on virtual time.
#include "control/auto_position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "control/tests/module_fixture.h"

namespace korvane::control {
namespace {

using testing::ModuleFixture;
using testing::Script;
using testing::StampedNotice;

// A signed step count as the 16-bit parameter register holds it.
long reg16(long steps) {
    return static_cast<long>(static_cast<std::uint16_t>(static_cast<std::int16_t>(steps)));
}

// --- Index, table and truncation
// --------------------------------------------------------------

struct IndexCase {
    std::int32_t zoom;
    std::uint32_t index;
};

TEST(FactorIndex, RoundsUpOnlyAboveHalfAnEntry) {
    const IndexCase cases[] = {
        {0, 0},
        {100, 0},
        {101, 1},
        {199, 1},
        {200, 1},
        {300, 1},
        {301, 2},
        {15000, 75},
        {15100, 75},
        {15101, 76},
        {17900, 89},
        {17901, 90},
        {-1, 0xFFFFFFFFu / 200},  // taken unsigned: far past the tables
    };
    for (const auto& c : cases) {
        EXPECT_EQ(factorIndex(c.zoom), c.index) << "zoom " << c.zoom;
    }
}

TEST(FactorTable, EntriesOfBothTypesAndPastTheLens) {
    EXPECT_DOUBLE_EQ(factorTableEntry(4, 0), 1.4285);
    EXPECT_DOUBLE_EQ(factorTableEntry(4, 12), 1.363);  // the measured bump is kept
    EXPECT_DOUBLE_EQ(factorTableEntry(4, 75), 0.2);
    EXPECT_DOUBLE_EQ(factorTableEntry(5, 0), 0.9756);
    EXPECT_DOUBLE_EQ(factorTableEntry(5, 75), 0.0968);
    for (int type : {4, 5}) {
        for (std::uint32_t i : {76u, 89u, 90u, 1000u, 0xFFFFFFFFu}) {
            EXPECT_EQ(factorTableEntry(type, i), 0.0) << "type " << type << " index " << i;
        }
    }
    for (int type : {0, 1, 3, 6}) {
        EXPECT_EQ(factorTableEntry(type, 0), 0.0) << "type " << type;
    }
}

TEST(StepConversion, TruncatesTowardsZeroInExtendedPrecision) {
    const float f = static_cast<float>(1.4285);
    EXPECT_EQ(stepsForPixels(100, f), 142);
    EXPECT_EQ(stepsForPixels(-100, f), -142);
    EXPECT_EQ(stepsForPixels(-50, f), -71);
    EXPECT_EQ(stepsForPixels(0, f), 0);
    // 0.2 narrowed to single precision is a hair above 0.2: 100 pixels are 20 steps, not 19.
    EXPECT_EQ(stepsForPixels(100, static_cast<float>(0.2)), 20);
    EXPECT_EQ(stepsForPixels(5, 0.0f), 0);
    EXPECT_EQ(stepsForPixels(std::int64_t{1} << 40, 1.0f),
              std::numeric_limits<std::int32_t>::max());
    // Saturated symmetrically, so that a turned move can write the negative.
    EXPECT_EQ(stepsForPixels(-(std::int64_t{1} << 40), 1.0f),
              -std::numeric_limits<std::int32_t>::max());
}

// --- Moves against the simulated head
// ---------------------------------------------------------

class AutoPositioningTest : public ModuleFixture {
  protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        state.m_CameraType = 4;
        settings.m_CropWidth = 624;
        settings.m_CropHeight = 468;
        settings.m_RotationAngle = settings::Orientation::upright();
        head.zoom = 0;
    }

    // The zoom read that begins every move.
    static void zoomRead(Script& s, long zoom) { s.writeA(0).cmd(155).wait(100).readA(zoom); }

    AutoPositioning positioning{settings, state, channel, camera, notice, &dialog};
};

TEST_F(AutoPositioningTest, DoubleClickOfTheWorkedExampleMovesBy142And142) {
    Script s(nowMs());
    zoomRead(s, 0);
    s.writeA(142).writeB(142).cmd(159);

    positioning.OnLButtonDblClk({412, 134});

    expectRequests(s);
    EXPECT_FLOAT_EQ(settings.m_AutoCorrectionFactor, 1.4285f);
    EXPECT_EQ(settings.m_ZoomAutoPosition, 0);
    EXPECT_TRUE(notice.recorded.entries.empty());
}

struct ZoomCase {
    int type;
    std::uint16_t zoom;
    float factor;
    long steps;  // for 100 pixels
};

TEST_F(AutoPositioningTest, TheFactorFollowsTheZoomReadJustBefore) {
    const ZoomCase cases[] = {
        {4, 300, 1.4056f, 140}, {4, 301, 1.3725f, 137}, {4, 15100, 0.2f, 20},
        {4, 15101, 0.0f, 0},    {5, 0, 0.9756f, 97},    {5, 15100, 0.0968f, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " zoom " + std::to_string(c.zoom));
        clearRecords();
        state.m_CameraType = c.type;
        head.zoom = c.zoom;
        Script s(nowMs());
        zoomRead(s, c.zoom);
        s.writeA(c.steps).writeB(c.steps).cmd(159);

        positioning.OnLButtonDblClk({412, 134});

        expectRequests(s);
        EXPECT_FLOAT_EQ(settings.m_AutoCorrectionFactor, c.factor);
        EXPECT_EQ(settings.m_ZoomAutoPosition, c.zoom);
        EXPECT_EQ(settings.m_ZoomPosition, c.zoom);
    }
}

struct RotationCase {
    int rotation;
    bool beeps;
    std::vector<std::string> params;  // the parameter writes, in order
};

// dx = 100 (412 - 312) and dy = -50 (234 - 284) at zoom 0 of type 4: 142 and -71 steps.
TEST_F(AutoPositioningTest, DoubleClickTurnsTheStepsWithTheRotationAndBeepsAt270) {
    const RotationCase cases[] = {
        {0, false, {"A 142", "B " + std::to_string(reg16(-71))}},
        {1, false, {"B 142", "A 71"}},
        {2, true, {"B " + std::to_string(reg16(-142)), "A " + std::to_string(reg16(-71))}},
        {3, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("rotation " + std::to_string(c.rotation));
        clearRecords();
        notice.recorded.entries.clear();
        notice.at.clear();
        settings.m_RotationAngle = settings::Orientation::fromCode(c.rotation);
        Script s(nowMs());
        zoomRead(s, 0);
        const std::size_t paramsAt = s.mark();
        for (const auto& p : c.params) {
            const long v = std::stol(p.substr(2));
            if (p[0] == 'A') {
                s.writeA(v);
            } else {
                s.writeB(v);
            }
        }
        s.cmd(159);

        positioning.OnLButtonDblClk({412, 284});

        expectRequests(s);
        if (c.beeps) {
            ASSERT_EQ(notice.recorded.entries.size(), 1u);
            EXPECT_EQ(notice.recorded.entries[0], StampedNotice::beepOf(150, 40));
            EXPECT_EQ(notice.at[0], paramsAt) << "the beep comes before the move's parameters";
        } else {
            EXPECT_TRUE(notice.recorded.entries.empty());
        }
    }
}

// Offsets at the 32-bit limits, as a hand-edited store can hold them: every turn writes steps
// saturated at the same magnitude either way, never the negative of the smallest value.
TEST_F(AutoPositioningTest, OffsetsAtTheLimitsSaturateTheStepsInEveryTurn) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    for (const std::int32_t offset : {kMax, std::numeric_limits<std::int32_t>::min()}) {
        for (const int rotation : {0, 1, 2}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " rotation " +
                         std::to_string(rotation));
            clearRecords();
            settings.m_RotationAngle = settings::Orientation::fromCode(rotation);
            settings.m_XCenterOffset = offset;
            settings.m_YCenterOffset = offset;
            // dx = x - offset - W2 and dy = H2 - offset - y: both far past the 32-bit range, in
            // the direction opposite to the offset's sign.
            const long far = offset > 0 ? -kMax : kMax;
            const long h = rotation == 2 ? -far : far;
            const long v = rotation == 1 ? -far : far;
            Script s(nowMs());
            zoomRead(s, 0);
            if (rotation == 0) {
                s.writeA(reg16(h)).writeB(reg16(v));
            } else {
                s.writeB(reg16(h)).writeA(reg16(v));
            }
            s.cmd(159);
            positioning.OnLButtonDblClk({312, 234});
            expectRequests(s);
        }
    }
}

TEST_F(AutoPositioningTest, TheTargetPointIsTheCropCentreMovedByTheOffsets) {
    settings.m_XCenterOffset = 20;
    settings.m_YCenterOffset = 10;  // above the centre
    // Target (332, 224): a double click there moves nothing.
    Script s(nowMs());
    zoomRead(s, 0);
    s.writeA(0).writeB(0).cmd(159);
    positioning.OnLButtonDblClk({332, 224});
    expectRequests(s);

    // An odd crop: halves truncate.
    clearRecords();
    settings.m_XCenterOffset = settings.m_YCenterOffset = 0;
    settings.m_CropWidth = 375;
    settings.m_CropHeight = 469;
    Script t(nowMs());
    zoomRead(t, 0);
    t.writeA(0).writeB(0).cmd(159);
    positioning.OnLButtonDblClk({187, 234});
    expectRequests(t);
}

// Moving a picture point by a drag gives the steps of a double click on that point.
TEST_F(AutoPositioningTest, ADragSendsTheStepsOfTheSameMotionAndNeverBeeps) {
    for (int rotation : {0, 1, 2}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        settings.m_RotationAngle = settings::Orientation::fromCode(rotation);
        clearRecords();
        positioning.OnLButtonDblClk({412, 284});
        const auto byClick = log->entries();
        clearRecords();
        notice.recorded.entries.clear();

        positioning.OnLButtonDown();
        positioning.OnLButtonUp({412, 284}, {312, 234});

        const auto byDrag = log->entries();
        ASSERT_EQ(byDrag.size(), byClick.size());
        for (std::size_t i = 0; i < byDrag.size(); ++i) {
            EXPECT_EQ(byDrag[i].op, byClick[i].op);
            EXPECT_EQ(byDrag[i].reg, byClick[i].reg);
            EXPECT_EQ(byDrag[i].value, byClick[i].value);
        }
        EXPECT_TRUE(notice.recorded.entries.empty());
    }
}

TEST_F(AutoPositioningTest, APressShowsTheWindowsMembers) {
    positioning.OnLButtonDown();
    EXPECT_EQ(trace, std::vector<std::string>{"show"});
    EXPECT_TRUE(log->entries().empty());
}

struct ReleaseCase {
    geometry::Point down, up;
    bool moves;
};

TEST_F(AutoPositioningTest, AReleaseWithin2PixelsOfItsPressIsAClick) {
    const ReleaseCase cases[] = {
        {{100, 100}, {100, 100}, false}, {{100, 100}, {101, 101}, false},
        {{100, 100}, {99, 99}, false},   {{100, 100}, {102, 100}, true},
        {{100, 100}, {100, 98}, true},   {{100, 100}, {98, 101}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.up.x) + "," + std::to_string(c.up.y));
        clearRecords();
        positioning.OnLButtonUp(c.down, c.up);
        EXPECT_EQ(!log->entries().empty(), c.moves);
    }
    // The smallest drag: 2 pixels are 2 steps at 1.4285.
    clearRecords();
    Script s(nowMs());
    zoomRead(s, 0);
    s.writeA(reg16(-2)).writeB(0).cmd(159);
    positioning.OnLButtonUp({100, 100}, {102, 100});
    expectRequests(s);
}

TEST_F(AutoPositioningTest, CameraTypesBelow4NeverMove) {
    for (int type : {0, 1, 3}) {
        state.m_CameraType = type;
        positioning.OnLButtonDblClk({412, 134});
        positioning.OnLButtonUp({0, 0}, {200, 200});
        EXPECT_TRUE(log->entries().empty()) << "type " << type;
    }
}

TEST_F(AutoPositioningTest, SetOffsetConsumesTheNextReleaseAndMakesItsPointTheTarget) {
    positioning.SetOffset();
    int changes = 0;
    positioning.setOffsetsChangedListener([&] { ++changes; });

    // A long drag after "Set Offset" moves nothing; where it ends becomes the target.
    positioning.OnLButtonUp({10, 10}, {400, 200});
    EXPECT_TRUE(log->entries().empty());
    EXPECT_EQ(positioning.m_SetOffsetPending, 0);
    EXPECT_EQ(settings.m_XCenterOffset, 400 - 312);
    EXPECT_EQ(settings.m_YCenterOffset, 234 - 200);
    EXPECT_EQ(changes, 1);

    // The next release moves again.
    positioning.OnLButtonUp({10, 10}, {400, 200});
    EXPECT_FALSE(log->entries().empty());

    // A double click on the new target point moves by nothing.
    clearRecords();
    Script s(nowMs());
    zoomRead(s, 0);
    s.writeA(0).writeB(0).cmd(159);
    positioning.OnLButtonDblClk({400, 200});
    expectRequests(s);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace korvane::control
