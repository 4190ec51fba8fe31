// Tests of the Crop page's logic: presets, custom sizes and the rotation sequences.
#include "sheet/crop_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace korvane::sheet {
namespace {

// The main window's side, written into a trace with the virtual time of each call.
class RecordingWindow final : public sheet::StationWindow {
  public:
    // Keeps references, so the clock and the record must outlive the window, and each entry shows
    // their state at the moment of the call.
    RecordingWindow(const platform::Clock& clock, const settings::SettingsRecord& record)
        : clock_(clock), record_(record) {}

    // The crop comes from the record, so a layout requested before the new size was stored would
    // show the old size in the trace.
    void LayoutLawEnforcement() override { add("law " + crop()); }
    void LayoutStandard() override { add("standard " + crop()); }
    // The size comes from the arguments but the angle from the record, which reveals whether the
    // rotation was stored before the window was placed.
    void placeDisplayWindow(int width, int height) override {
        add("display " + std::to_string(width) + "x" + std::to_string(height) + " angle " +
            std::to_string(record_.m_RotationAngle.code()));
    }

    std::vector<std::string> calls;

  private:
    std::string crop() const {
        return std::to_string(record_.m_CropWidth) + "x" + std::to_string(record_.m_CropHeight);
    }
    void add(const std::string& what) {
        // The clock's count is divided by 1000 to give whole milliseconds.
        calls.push_back(std::to_string(clock_.now().count() / 1000) + "ms " + what);
    }

    const platform::Clock& clock_;
    const settings::SettingsRecord& record_;
};

class CropPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        record.m_CropWidth = 624;
        record.m_CropHeight = 468;
        record.m_RotationAngle = settings::Orientation::upright();
        record.m_Interface = 1;
        record.m_CropSelect = 0;
    }

    // A fresh page, initialised as the sheet does when it shows the tab.
    CropPage& open(int cameraType = 4) {
        page = std::make_unique<CropPage>(record, cameraType, window, clock);
        page->OnInitDialog();
        // Drops anything recorded while opening, so a trace begins with the test's own action. The
        // clock is not reset.
        window.calls.clear();
        return *page;
    }

    // A click on a crop button: the button is checked, then its handler runs.
    void clickCrop(int choice) {
        page->controls().cropChoice = choice;
        page->OnCropButton(choice);
    }
    void clickRotation(int choice) {
        page->controls().rotationChoice = choice;
        page->OnRotation(choice);
    }

    platform::VirtualClock clock;
    settings::SettingsRecord record;
    // Declared after the clock and the record because it binds to both, and before the page, which
    // is destroyed first.
    RecordingWindow window{clock, record};
    std::unique_ptr<CropPage> page;
};

TEST(CropHelpers, LeadingIntegerReadsAsTheCLibraryDoes) {
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // not a digit. A sign must touch its digits, so "- 5" gives 0, and numbers too large for 32
    // bits stop at the nearest limit.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"700", 700},
        {"  42px", 42},
        {"-5", -5},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"12 34", 12},
        {"\t9", 9},
        {"- 5", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(leadingInteger(text), value) << '"' << text << '"';
    }
}

TEST(CropHelpers, SizesAreBoundToTheFrameOfTheRotation) {
    using settings::Orientation;
    // Upright, the limits are 640 x 480; turned, they swap to 480 x 640. The lower limit is 100 on
    // both sides, so 0 and -5 both become 100. Each side is bounded by itself, without keeping the
    // proportions.
    EXPECT_EQ(boundCropSize({700, 500}, Orientation::upright()), (CropSize{640, 480}));
    EXPECT_EQ(boundCropSize({700, 700}, Orientation::clockwise()), (CropSize{480, 640}));
    EXPECT_EQ(boundCropSize({0, -5}, Orientation::upright()), (CropSize{100, 100}));
    EXPECT_EQ(boundCropSize({480, 640}, Orientation::counterClockwise()), (CropSize{480, 640}));
    EXPECT_EQ(boundCropSize({640, 480}, Orientation::upright()), (CropSize{640, 480}));
    // An unknown rotation turns the picture as far as the offsets are concerned.
    EXPECT_EQ(boundCropSize({640, 640}, Orientation::fromCode(3)), (CropSize{480, 640}));
}

TEST_F(CropPageTest, OpeningShowsTheCropTheTypeAndTheRotation) {
    struct Case {
        int cropSelect, rotation, interface, type;
        bool editsReadOnly;
        const char* typeText;
        bool presetsEnabled;
    };
    // The size edits can be typed in only for choice 5. The presets are disabled when interface is
    // 0 and the rotation code is above 0, so rotation 1 disables them under interface 0 but not
    // under interface 1.
    const Case cases[] = {
        {0, 0, 1, 4, true, "PTZ Rev 2", true},
        {5, 0, 1, 5, false, "PTZ Rev 3", true},
        {3, 0, 0, 1, true, "PTZ Rev1", true},
        {0, 1, 0, 3, true, "Zoom Rev 2", false},
        {0, 2, 0, 2, true, "Other", false},
        {0, 1, 1, 0, true, "Other", true},
        // Damaged codes check no rotation button; the presets follow the code's sign.
        {0, 3, 0, 4, true, "PTZ Rev 2", false},
        {0, -1, 0, 4, true, "PTZ Rev 2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("select " + std::to_string(c.cropSelect) + " rotation " +
                     std::to_string(c.rotation) + " interface " + std::to_string(c.interface));
        record.m_CropSelect = c.cropSelect;
        record.m_RotationAngle = settings::Orientation::fromCode(c.rotation);
        record.m_Interface = c.interface;
        // A size set apart from the choice: the edits must show what the record holds, even when
        // the stored choice is a different preset.
        record.m_CropWidth = 356;
        record.m_CropHeight = 475;
        CropPage& p = open(c.type);
        EXPECT_EQ(p.controls().widthText, "356");
        EXPECT_EQ(p.controls().heightText, "475");
        EXPECT_EQ(p.controls().cropChoice, c.cropSelect);
        EXPECT_EQ(p.controls().rotationChoice,
                  c.rotation >= 0 && c.rotation <= 2 ? c.rotation : -1);
        EXPECT_EQ(p.controls().cameraTypeText, c.typeText);
        EXPECT_EQ(p.controls().widthReadOnly, c.editsReadOnly);
        EXPECT_EQ(p.controls().heightReadOnly, c.editsReadOnly);
        // Counts through the preset constants, so they must stay consecutive from kCrop4x5 to
        // kCrop1x1.
        for (int preset = kCrop4x5; preset <= kCrop1x1; ++preset) {
            EXPECT_EQ(p.controls().presetIsEnabled(preset), c.presetsEnabled) << preset;
        }
        EXPECT_TRUE(window.calls.empty());
    }
}

struct PresetCase {
    int choice;
    int rotation;
    int interface;
    CropSize size;
    int left, top;  // as "Resize" sets them, before the layout
    const char* layout;
};

TEST_F(CropPageTest, EveryPresetResizesAndLaysTheWindowOutAgain) {
    // The offsets centre the crop in a 640 x 480 frame, dropping halves: 356 x 475 gives (640 -
    // 356) / 2 = 142 and (480 - 475) / 2 = 2. Turned, "no cropping" means 480 x 600, whose top is
    // (480 - 600) / 2 = -60.
    const PresetCase cases[] = {
        {kNoCropping, 0, 1, {624, 468}, 8, 6, "standard 624x468"},
        {kCrop4x5, 0, 1, {376, 468}, 132, 6, "standard 376x468"},
        {kCrop3x4, 0, 0, {356, 475}, 142, 2, "law 356x475"},
        {kCrop2x3, 0, 1, {312, 468}, 164, 6, "standard 312x468"},
        {kCrop1x1, 0, 1, {468, 468}, 86, 6, "standard 468x468"},
        {kNoCropping, 1, 1, {480, 600}, 80, -60, "standard 480x600"},
        {kCrop1x1, 2, 1, {468, 468}, 86, 6, "standard 468x468"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("preset " + std::to_string(c.choice) + " rotation " +
                     std::to_string(c.rotation));
        record.m_RotationAngle = settings::Orientation::fromCode(c.rotation);
        record.m_Interface = c.interface;
        // Starting from the custom choice, with its edits open, makes the change of choice and the
        // return to read-only visible.
        record.m_CropSelect = kCropCustom;
        open();
        clickCrop(c.choice);
        EXPECT_EQ(record.m_CropSelect, c.choice);
        EXPECT_EQ(page->m_CropChoice, c.choice);
        EXPECT_EQ((CropSize{record.m_CropWidth, record.m_CropHeight}), c.size);
        EXPECT_EQ(record.m_CropLeft, c.left);
        EXPECT_EQ(record.m_CropTop, c.top);
        EXPECT_EQ(page->controls().widthText, std::to_string(c.size.width));
        EXPECT_EQ(page->controls().heightText, std::to_string(c.size.height));
        EXPECT_TRUE(page->controls().widthReadOnly);
        EXPECT_TRUE(page->controls().heightReadOnly);
        // Presets do not wait, so the time stays at 0 through all the cases. The layout comes
        // first; when the picture is turned, it is the only call.
        std::vector<std::string> want{std::string("0ms ") + c.layout};
        if (c.rotation == 0) {
            // Upright, the display window is exactly the crop.
            want.push_back("0ms display " + std::to_string(c.size.width) + "x" +
                           std::to_string(c.size.height) + " angle 0");
        }
        EXPECT_EQ(window.calls, want);
        EXPECT_EQ(record.m_RotationAngle.code(), c.rotation);
    }
}

TEST_F(CropPageTest, CustomWaitsForResizeAndBoundsTheTypedSize) {
    open();
    clickCrop(kCropCustom);
    EXPECT_EQ(record.m_CropSelect, kCropCustom);
    EXPECT_FALSE(page->controls().widthReadOnly);
    EXPECT_FALSE(page->controls().heightReadOnly);
    // Choosing custom opens the edits but leaves the stored size and the window alone until
    // OnResize() runs.
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(record.m_CropWidth, 624);

    struct Case {
        const char *width, *height;
        int rotation;
        CropSize size;
    };
    // The text is read by its leading integer and then bounded: "abc" reads as 0 and "-20" as -20,
    // so both become 100, while "640 wide" reads as 640.
    const Case cases[] = {
        {"700", "500", 0, {640, 480}}, {"400", "300", 0, {400, 300}},
        {"abc", "-20", 0, {100, 100}}, {"500", "700", 1, {480, 640}},
        {"450", "620", 2, {450, 620}}, {"640 wide", "480", 0, {640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        // Set in the record without a rotation click, so the limits must follow the record and not
        // the checked button.
        record.m_RotationAngle = settings::Orientation::fromCode(c.rotation);
        window.calls.clear();
        page->controls().widthText = c.width;
        page->controls().heightText = c.height;
        page->OnResize();
        EXPECT_EQ((CropSize{record.m_CropWidth, record.m_CropHeight}), c.size);
        // The frame stays 640 x 480 here even for a turned picture, so 480 x 640 gives left 80 and
        // top -80.
        EXPECT_EQ(record.m_CropLeft, (640 - c.size.width) / 2);
        EXPECT_EQ(record.m_CropTop, (480 - c.size.height) / 2);
        EXPECT_EQ(page->controls().widthText, std::to_string(c.size.width));
        EXPECT_EQ(page->controls().heightText, std::to_string(c.size.height));
        ASSERT_FALSE(window.calls.empty());
        EXPECT_NE(window.calls[0].find("standard"), std::string::npos);
    }
}

TEST_F(CropPageTest, RotationButtonsRunTheirStepsInOrderWithTheWait) {
    open();
    clickRotation(kRotate90);
    // Turning places the display window, lays the main window out, waits 30 ms and does both
    // again. The first entry already has angle 1, so the record is updated before the window is
    // touched.
    EXPECT_EQ(window.calls, (std::vector<std::string>{
                                "0ms display 480x600 angle 1",
                                "0ms standard 480x600",
                                "30ms display 480x600 angle 1",
                                "30ms standard 480x600",
                            }));
    EXPECT_EQ(record.m_RotationAngle.code(), 1);
    EXPECT_EQ(record.m_CropSelect, kNoCropping);
    EXPECT_EQ(page->controls().cropChoice, kNoCropping);
    EXPECT_EQ(page->controls().rotationChoice, 1);
    // The click disables these three under interface 1, although opening the page with the same
    // rotation and interface leaves them enabled.
    EXPECT_FALSE(page->controls().presetIsEnabled(kCrop4x5));
    EXPECT_FALSE(page->controls().presetIsEnabled(kCrop3x4));
    EXPECT_FALSE(page->controls().presetIsEnabled(kCrop2x3));
    EXPECT_TRUE(page->controls().presetIsEnabled(kCrop1x1));  // only a reopening disables it

    window.calls.clear();
    clickRotation(kRotate270);
    // The same four steps, starting at 30 ms because the clock runs on from the previous click.
    EXPECT_EQ(window.calls, (std::vector<std::string>{
                                "30ms display 480x600 angle 2",
                                "30ms standard 480x600",
                                "60ms display 480x600 angle 2",
                                "60ms standard 480x600",
                            }));
    EXPECT_EQ(record.m_RotationAngle.code(), 2);

    window.calls.clear();
    record.m_Interface = 0;
    clickRotation(kRotate0);
    // Going back upright starts with the layout. An upright resize gives a layout followed by a
    // display placement, as with the presets; the second placement at 60 ms is the rotation's own,
    // and after the wait the resize pair runs once more.
    EXPECT_EQ(window.calls, (std::vector<std::string>{
                                "60ms law 624x468",
                                "60ms display 624x468 angle 0",
                                "60ms display 624x468 angle 0",
                                "90ms law 624x468",
                                "90ms display 624x468 angle 0",
                            }));
    EXPECT_EQ(record.m_RotationAngle.code(), 0);
    EXPECT_EQ(record.m_CropLeft, 8);
    EXPECT_EQ(record.m_CropTop, 6);
    for (int preset = kCrop4x5; preset <= kCrop1x1; ++preset) {
        EXPECT_TRUE(page->controls().presetIsEnabled(preset)) << preset;
    }
}

TEST_F(CropPageTest, RotationButtonsMakeOnlyTheWidthEditReadOnly) {
    record.m_CropSelect = kCropCustom;
    // The custom choice opens with both edits writable, so the difference after the click comes
    // from the rotation button.
    open();
    clickRotation(kRotate90);
    EXPECT_TRUE(page->controls().widthReadOnly);
    EXPECT_FALSE(page->controls().heightReadOnly);
    EXPECT_EQ(page->controls().widthText, "480");
    EXPECT_EQ(page->controls().heightText, "600");
}

TEST_F(CropPageTest, ReopeningAfterCustomOrAPresetShowsTheChoice) {
    open();
    clickCrop(kCropCustom);
    // A new page knows nothing of the old one's controls, so the choice has to come back through
    // the record.
    open();
    EXPECT_EQ(page->controls().cropChoice, kCropCustom);
    EXPECT_FALSE(page->controls().widthReadOnly);
    EXPECT_FALSE(page->controls().heightReadOnly);

    clickCrop(kCrop2x3);
    open();
    EXPECT_EQ(page->controls().cropChoice, kCrop2x3);
    EXPECT_TRUE(page->controls().widthReadOnly);
    EXPECT_TRUE(page->controls().heightReadOnly);
    EXPECT_EQ(page->controls().widthText, "312");
}

TEST_F(CropPageTest, SetVideoRotationSizesTheDisplayWindow) {
    // Differs from both the turned size and the default crop, so the trace shows which size was
    // used.
    record.m_CropWidth = 376;
    record.m_CropHeight = 468;
    using settings::Orientation;
    // A turned picture gets 480 x 600 whatever the crop is, while upright uses the stored crop.
    // The unknown code 7 is treated as upright and recorded as angle 0. The last call still shows
    // 376 x 468, so turning has not overwritten the crop.
    SetVideoRotation(record, window, Orientation::counterClockwise());
    SetVideoRotation(record, window, Orientation::fromCode(7));
    SetVideoRotation(record, window, Orientation::clockwise());
    SetVideoRotation(record, window, Orientation::upright());
    EXPECT_EQ(window.calls, (std::vector<std::string>{
                                "0ms display 480x600 angle 2",
                                "0ms display 376x468 angle 0",
                                "0ms display 480x600 angle 1",
                                "0ms display 376x468 angle 0",
                            }));
}

TEST_F(CropPageTest, TheLiveCaptureCommandsSetTheCaptureQuality) {
    open();
    // Best is stored as 2 and fastest as 0; the main window is not involved.
    page->OnLiveCaptureBest();
    EXPECT_EQ(record.m_LiveCapture, 2);
    page->OnLiveCaptureFastest();
    EXPECT_EQ(record.m_LiveCapture, 0);
    EXPECT_TRUE(window.calls.empty());
}

}  // namespace
}  // namespace korvane::sheet
