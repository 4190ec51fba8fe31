// What follows from the live picture's orientation, for every stored code and a damaged one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "settings/orientation.h"

namespace korvane::settings {
namespace {

using Turn = Orientation::Turn;

struct CodeCase {
    std::int32_t code;
    Turn turn;
    geometry::Size frame;
    geometry::Size window;
    int stillTurn;
    std::int32_t codeAfterStill;
};

TEST(Orientation, EachStoredCodeNamesItsTurnFrameWindowAndStill) {
    const CodeCase cases[] = {
        {0, Turn::Upright, {640, 480}, {640, 480}, 0, 0},
        {1, Turn::Clockwise, {480, 640}, {480, 600}, 9000, 1},
        {2, Turn::CounterClockwise, {480, 640}, {480, 600}, -9000, 2},
        // A damaged value is kept, turns nothing, lays out as turned, and a still repairs it.
        {3, Turn::Unknown, {480, 640}, {480, 600}, 0, 0},
        {-1, Turn::Unknown, {480, 640}, {480, 600}, 0, 0},
        {2147483647, Turn::Unknown, {480, 640}, {480, 600}, 0, 0},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        const Orientation o = Orientation::fromCode(c.code);
        EXPECT_EQ(o.code(), c.code);
        EXPECT_EQ(o.turn(), c.turn);
        EXPECT_EQ(o.known(), c.turn != Turn::Unknown);
        EXPECT_EQ(o.isUpright(), c.code == 0);
        EXPECT_EQ(o.codeAboveUpright(), c.code > 0);
        EXPECT_EQ(o.frame(), c.frame);
        EXPECT_EQ(o.displayWindow(), c.window);
        EXPECT_EQ(o.stillTurn(), c.stillTurn);
        EXPECT_EQ(o.afterStill().code(), c.codeAfterStill);
    }
    EXPECT_EQ(Orientation(), Orientation::upright());
    EXPECT_EQ(Orientation::clockwise().code(), 1);
    EXPECT_EQ(Orientation::counterClockwise().code(), 2);
}

// The turned picture's corners, top-left, top-right, bottom-left and bottom-right, are the
// upright frame's corners the turn brings there.
TEST(Orientation, TurnedPicturePointsAreTheFramePointsTheTurnShows) {
    struct Case {
        Orientation orientation;
        std::array<geometry::Point, 4> frameCorners;
    };
    const Case cases[] = {
        {Orientation::upright(), {{{0, 0}, {639, 0}, {0, 479}, {639, 479}}}},
        // Turned clockwise, the frame's bottom-left corner comes to the top-left.
        {Orientation::clockwise(), {{{0, 479}, {0, 0}, {639, 479}, {639, 0}}}},
        // Turned counter-clockwise, the frame's top-right corner comes to the top-left.
        {Orientation::counterClockwise(), {{{639, 0}, {639, 479}, {0, 0}, {0, 479}}}},
        // A damaged value turns nothing.
        {Orientation::fromCode(3), {{{0, 0}, {479, 0}, {0, 639}, {479, 639}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.orientation.code()));
        const geometry::Size f = c.orientation.frame();
        const std::array<geometry::Point, 4> turnedCorners{
            {{0, 0}, {f.width - 1, 0}, {0, f.height - 1}, {f.width - 1, f.height - 1}}};
        for (std::size_t i = 0; i < turnedCorners.size(); ++i) {
            EXPECT_EQ(c.orientation.framePoint(turnedCorners[i]), c.frameCorners[i]) << i;
        }
    }
}

TEST(Orientation, ArrowKeysMoveTheHeadAsThePictureShowsIt) {
    using enum HeadMove;
    struct Case {
        Orientation orientation;
        std::array<std::optional<HeadMove>, 4> forUpDownLeftRight;
    };
    const Case cases[] = {
        {Orientation::upright(), {TiltUp, TiltDown, PanLeft, PanRight}},
        {Orientation::clockwise(), {PanLeft, PanRight, TiltDown, TiltUp}},
        {Orientation::counterClockwise(), {PanRight, PanLeft, TiltUp, TiltDown}},
        {Orientation::fromCode(3), {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    const std::array keys{TiltUp, TiltDown, PanLeft, PanRight};
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.orientation.code()));
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(c.orientation.headMove(keys[i]), c.forUpDownLeftRight[i]) << i;
        }
    }
}

TEST(Orientation, StepsAcrossAndUpThePictureGoToTheAxesTheTurnGivesThem) {
    struct Case {
        Orientation orientation;
        std::optional<HeadSteps> steps;
    };
    // 30 steps to the right of the picture and 7 up it.
    const Case cases[] = {
        {Orientation::upright(), HeadSteps{30, 7, true}},
        {Orientation::clockwise(), HeadSteps{-7, 30, false}},
        {Orientation::counterClockwise(), HeadSteps{7, -30, false}},
        {Orientation::fromCode(5), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.orientation.code()));
        EXPECT_EQ(c.orientation.headSteps(30, 7), c.steps);
    }
}

}  // namespace
}  // namespace korvane::settings
