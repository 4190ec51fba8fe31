// Tests of the Auto Position page's values over auto positioning and the simulated camera.
#include "sheet/auto_position_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "control/tests/module_fixture.h"

namespace korvane::sheet {
namespace {

using control::testing::ModuleFixture;

// Checks the page's instruction text, its offsets and reverse checks, and the "Set Offset"
// exchange with auto positioning. The page arms a pending flag in the positioning object, the next
// mouse release turns into new offsets, and a callback tells the page's owner to show them. The
// page must be destroyed before the positioning object, and takes its pending request with it.
TEST(AutoPositionInstructions, AreTheFifteenTextsJoined) {
    const std::string& text = autoPositionInstructions();
    EXPECT_EQ(text.size(), 602u);
    EXPECT_TRUE(text.starts_with("--------- Center Face Feature ---------- 1. Position"));
    EXPECT_NE(
        text.find("X,Y " + std::string(57, ' ') + "--------- Move Face Feature ----------   1."),
        std::string::npos);
    EXPECT_TRUE(text.ends_with("3. Click left mouse button               "));
}

// The station as auto positioning sees it: camera type 4, the default crop, upright.
class AutoPositionPageTest : public control::testing::ModuleFixture {
  protected:
    void SetUp() override {
        control::testing::ModuleFixture::SetUp();
        state.m_CameraType = 4;
        settings.m_CropWidth = 624;
        settings.m_CropHeight = 468;
        settings.m_RotationAngle = settings::Orientation::upright();
        head.zoom = 0;
    }

    // Shared by the pages a test builds; they are locals of the test body, so this object outlives
    // them.
    control::AutoPositioning positioning{settings, state, channel, camera, notice, &dialog};
};

TEST_F(AutoPositionPageTest, OpensWithTheStoredValuesAndWritesTheChecksAtOnce) {
    settings.m_XCenterOffset = -7;
    settings.m_YCenterOffset = 12;
    settings.m_PanReverse = 1;
    settings.m_TiltReverse = 0;
    AutoPositionPage page(settings, positioning);
    page.OnInitDialog();
    EXPECT_EQ(page.m_XOffset, -7);
    EXPECT_EQ(page.m_YOffset, 12);
    EXPECT_EQ(page.m_PanReverseCheck, 1);
    EXPECT_EQ(page.m_TiltReverseCheck, 0);
    EXPECT_EQ(page.m_Instructions, autoPositionInstructions());

    // The check is changed first and the handler then copies it into the record, with no later
    // confirmation step.
    page.m_TiltReverseCheck = 1;
    page.OnTiltReverse();
    EXPECT_EQ(settings.m_TiltReverse, 1);
    page.m_PanReverseCheck = 0;
    page.OnPanReverse();
    EXPECT_EQ(settings.m_PanReverse, 0);
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(AutoPositionPageTest, SetOffsetShowsTheNewOffsetsAtOnceAndDiesWithThePage) {
    int shown = 0;
    {
        AutoPositionPage page(settings, positioning);
        page.OnInitDialog([&] { ++shown; });
        page.OnSetOffset();
        EXPECT_EQ(positioning.m_SetOffsetPending, 1);
        positioning.OnLButtonUp({300, 300}, {300, 300});
        // The numbers match the distance from the centre of the 624 x 468 crop, (312, 234): 300 -
        // 312 = -12 and 234 - 300 = -66, so the vertical offset counts upward.
        EXPECT_EQ(page.m_XOffset, -12);
        EXPECT_EQ(page.m_YOffset, -66);
        EXPECT_EQ(shown, 1);

        // Left pending on purpose, so that the end of the block destroys the page with a request
        // open.
        page.OnSetOffset();
    }
    // The page is gone: the pending "Set Offset" with it, and the next release is a drag again.
    EXPECT_EQ(positioning.m_SetOffsetPending, 0);
    // Ordinary drag: the offsets and the callback count stay, and the camera receives requests.
    positioning.OnLButtonUp({300, 300}, {250, 300});
    EXPECT_EQ(settings.m_XCenterOffset, -12);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(log->entries().empty());
}

}  // namespace
}  // namespace korvane::sheet
