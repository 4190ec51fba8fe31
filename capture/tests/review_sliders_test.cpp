// The review sliders and "Default": the correction pair in use, the values shown, the still
// corrected again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "capture/review_sliders.h"
#include "settings/settings_store.h"

namespace korvane::capture {
namespace {

// The still under review: remembers every correction pair it was rebuilt with.
class RecordingStill final : public ReviewStill {
  public:
    // The signed bytes are widened to int, so that a failure prints them as numbers and not as
    // characters.
    void applyColorCorrection(std::int8_t red, std::int8_t blue) override {
        applied.emplace_back(red, blue);
    }
    std::vector<std::pair<int, int>> applied;
};

// The window's controls and data exchange, written into one trace in order.
class TracingWindow final : public control::ControlView, public control::DialogData {
  public:
    // Each call becomes one line of the form "action id value". Because both interfaces write into
    // the same trace, the tests can check the order between them.
    void focusControl(int id) override { trace.push_back("focus " + std::to_string(id)); }
    void setControlText(int id, const std::string& text) override {
        trace.push_back("text " + std::to_string(id) + " " + text);
    }
    void setSliderPosition(int id, int position) override {
        trace.push_back("slider " + std::to_string(id) + " " + std::to_string(position));
    }
    void takeFromControls() override { trace.push_back("take"); }
    void showInControls() override { trace.push_back("show"); }
    void setChecked(int id, bool checked) override {
        trace.push_back("check " + std::to_string(id) + " " + (checked ? "1" : "0"));
    }
    std::vector<std::string> trace;
};

class ReviewSlidersTest : public ::testing::Test {
  protected:
    // The still is attached separately from construction, so a test can detach it again by passing
    // nullptr.
    void SetUp() override { sliders.setReviewStill(&still); }

    settings::SettingsRecord settings;
    TracingWindow window;
    RecordingStill still;
    // Declared last because it works on the members above. The one window serves both as control
    // view and as data exchange.
    ReviewSliders sliders{settings, window, window};
};

// The position is negated: -20 becomes +20. With m_FlashCapture at 0 the live pair is changed and
// the flash pair stays as it was. The still is rebuilt with both colours, so the stored blue byte
// 251 must arrive as -5.
TEST_F(ReviewSlidersTest, RedSliderUpIsAPositiveLiveCorrection) {
    settings.m_FlashCapture = 0;
    settings.m_BlueLiveCorrection = static_cast<std::uint8_t>(-5);
    sliders.OnRedSlider(-20);
    EXPECT_EQ(window.trace, (std::vector<std::string>{"text 1201 20", "show"}));
    EXPECT_EQ(settings.m_RedLiveCorrection, 20);
    EXPECT_EQ(settings.m_RedFlashCorrection, 0);
    EXPECT_EQ(still.applied, (std::vector<std::pair<int, int>>{{20, -5}}));
}

// With m_FlashCapture at 1 the flash pair is in use. Position 35 gives -35, stored as the byte
// 221, which is why the check casts back to a signed byte; red keeps its 7 and is applied along
// with it.
TEST_F(ReviewSlidersTest, BlueSliderDownIsANegativeFlashCorrection) {
    settings.m_FlashCapture = 1;
    settings.m_RedFlashCorrection = 7;
    sliders.OnBlueSlider(35);
    EXPECT_EQ(window.trace, (std::vector<std::string>{"text 1202 -35", "show"}));
    EXPECT_EQ(static_cast<std::int8_t>(settings.m_BlueFlashCorrection), -35);
    EXPECT_EQ(settings.m_BlueLiveCorrection, 0);
    EXPECT_EQ(still.applied, (std::vector<std::pair<int, int>>{{7, -35}}));
}

// Each move sets the correction outright rather than adding to the last one, so the final 0 brings
// the pair back to neutral.
TEST_F(ReviewSlidersTest, SliderEndsGiveTheWholeRange) {
    sliders.OnRedSlider(-50);
    sliders.OnRedSlider(50);
    sliders.OnRedSlider(0);
    EXPECT_EQ(still.applied, (std::vector<std::pair<int, int>>{{50, 0}, {-50, 0}, {0, 0}}));
}

TEST_F(ReviewSlidersTest, DefaultClearsThePairInUseOnly) {
    settings.m_FlashCapture = 1;
    settings.m_RedFlashCorrection = 12;
    settings.m_BlueFlashCorrection = static_cast<std::uint8_t>(-9);
    settings.m_RedLiveCorrection = 3;
    settings.m_BlueLiveCorrection = 4;
    sliders.OnColorDefault();
    EXPECT_EQ(settings.m_RedFlashCorrection, 0);
    EXPECT_EQ(settings.m_BlueFlashCorrection, 0);
    EXPECT_EQ(settings.m_RedLiveCorrection, 3);
    EXPECT_EQ(settings.m_BlueLiveCorrection, 4);
    // Here the sliders are moved as well, before the texts, and there is no "show" step as there
    // is after a slider move.
    EXPECT_EQ(window.trace, (std::vector<std::string>{"slider 1198 0", "slider 1199 0",
                                                      "text 1201 0", "text 1202 0"}));
    EXPECT_EQ(still.applied, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(ReviewSlidersTest, SlidersWithoutAStillOnlyKeepTheValue) {
    // Without a still there is nothing to rebuild, but the setting must be stored all the same.
    sliders.setReviewStill(nullptr);
    sliders.OnRedSlider(-10);
    EXPECT_EQ(settings.m_RedLiveCorrection, 10);
}

}  // namespace
}  // namespace korvane::capture
