// Tests of the Advanced page's logic.
#include "sheet/advanced.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/tests/page_fixture.h"

namespace korvane::sheet {
namespace {

using testing::PageFixture;
using testing::Script;
using Page = AdvancedPage;

// Drives the page's handlers against a simulated camera and compares the requests sent, the
// settings record and the controls with expected values. A test fills in the record first, because
// the page reads it on opening, then calls open(), which also empties the request log, so that
// later entries come from the handlers alone. Expected requests are written as a Script begun at
// the current time, so the pauses count as well as the values. Record, log and camera carry over
// from one page to the next within a test.
class AdvancedTest : public PageFixture {
  protected:
    void SetUp() override {
        PageFixture::SetUp();
        // The zoom a page reads on opening unless a test moves the lens first.
        head.zoom = 1000;
    }
    Page& open() {
        // The new page is built before the old one is destroyed, and it starts from whatever the
        // old one left in the record.
        page = std::make_unique<Page>(settings, channel, window);
        page->OnInitDialog();
        // Opening itself sends an autofocus command and a zoom read. Dropping them here lets a
        // script list just the requests of the step that follows.
        clearRecords();
        return *page;
    }
    // Appends the page's zoom query: a write of 0, 100 ms, command 155, then 250 ms before the
    // reading. Both pauses shift the time of whatever is appended next.
    static void zoomRead(Script& s, long zoom) {
        s.writeA(0).wait(100).cmd(155).wait(250).readA(zoom);
    }
    const std::string& edit(Page::Spin spin) const { return page->controls().edits[spin]; }

    // Belongs to the derived fixture, so it is destroyed before the base fixture's settings,
    // channel and window that the page was built with.
    std::unique_ptr<Page> page;
};

TEST_F(AdvancedTest, OpeningSetsAutofocusAndReadsTheZoom) {
    // Only a stored 1 turns autofocus on with command 9; 0 and the out-of-range 5 both give
    // command 10.
    for (int autoFocus : {1, 0, 5}) {
        SCOPED_TRACE("autofocus " + std::to_string(autoFocus));
        settings.m_AutoFocus = autoFocus;
        clearRecords();
        // Taken before the page opens, since opening waits and the script's times count from here.
        Script s(nowMs());
        s.cmd(autoFocus == 1 ? 9 : 10);
        zoomRead(s, 1000);
        // Built by hand because open() would clear the very requests compared below.
        page = std::make_unique<Page>(settings, channel, window);
        page->OnInitDialog();
        expectRequests(s);
        EXPECT_EQ(page->m_ZoomValue, 1000);
    }
}

struct OpenValuesCase {
    int sharpness, aperture;
    int sharpnessAfter, apertureAfter;
};

TEST_F(AdvancedTest, OpeningBringsStoredSharpnessIntoRangeWithoutSendingIt) {
    // An out-of-range value falls back to a fixed one, not to the nearest end: sharpness outside 0
    // to 3 becomes 1, aperture outside 1 to 4 becomes 3. So 7 / 0 opens as 1 / 3, and -1 / 5 does
    // too.
    const OpenValuesCase cases[] = {
        {2, 3, 2, 3}, {0, 1, 0, 1}, {3, 4, 3, 4}, {7, 0, 1, 3}, {-1, 5, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sharpness) + " / " + std::to_string(c.aperture));
        settings.m_Sharpness = c.sharpness;
        settings.m_Aperature = c.aperture;
        settings.m_LockZoom = 1;
        settings.m_LockIris = 0;
        settings.m_ColorCorrectionLock = 1;
        settings.m_LiveCapture = 2;
        // Neither of the two layouts; the page shows it as choice 1.
        settings.m_Interface = 7;
        open();
        EXPECT_EQ(settings.m_Sharpness, c.sharpnessAfter);
        EXPECT_EQ(settings.m_Aperature, c.apertureAfter);
        // The pairing is easy to mix up: the After Capture edit shows the sharpness, the Before
        // Capture edit the aperture.
        EXPECT_EQ(edit(Page::kAfterCapture), std::to_string(c.sharpnessAfter));
        EXPECT_EQ(edit(Page::kBeforeCapture), std::to_string(c.apertureAfter));
        EXPECT_EQ(page->controls().spins[Page::kBeforeCapture].position(), c.apertureAfter);
        EXPECT_EQ(page->controls().lockZoom, 1);
        EXPECT_EQ(page->controls().lockIris, 0);
        EXPECT_EQ(page->controls().lockColor, 1);
        EXPECT_EQ(page->controls().liveCaptureChoice, 2);
        EXPECT_EQ(page->controls().interfaceChoice, 1);
    }
}

struct BeforeCaptureCase {
    int aperture;  // stored and shown when the page opens
    std::vector<int> directions;
    std::vector<long> codes;  // sent, one per step
    // The value left in the record, which can differ from the number the edit shows.
    int apertureAfter;
    const char* shown;
};

TEST_F(AdvancedTest, BeforeCaptureStepsTheMemberOnItsOwnAndSendsTheSpinTable) {
    // The code follows the member after the step: 0 sends 144, 1 sends 151, 2 sends 149, 3 sends
    // 147 and 4 sends 145. From 3, the steps -1, -1, +1 pass through 2, 1 and 2, hence 149, 151,
    // 149. At the bottom the member stays at 0 and 144 is sent again.
    const BeforeCaptureCase cases[] = {
        // Past the top the member comes back to 3, while the edit stays at the spin's 4.
        {4, {+1, +1}, {147, 145}, 4, "4"},
        {1, {-1, -1}, {144, 144}, 0, "0"},
        {2, {+1}, {147}, 3, "3"},
        {3, {-1, -1, +1}, {149, 151, 149}, 2, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.aperture));
        settings.m_Aperature = c.aperture;
        open();
        Script s(nowMs());
        for (long code : c.codes) {
            // 151 is the command here, whatever the code; the code for member 1 happens to be the
            // same number.
            s.writeA(code).wait(20).cmd(151).wait(20);
        }
        for (int d : c.directions) {
            page->OnSpinStep(Page::kBeforeCapture, d);
            EXPECT_EQ(page->m_BeforeCapture, c.aperture) << "the member the edit shows stays";
        }
        expectRequests(s);
        EXPECT_EQ(settings.m_Aperature, c.apertureAfter);
        EXPECT_EQ(edit(Page::kBeforeCapture), c.shown);
    }
}

TEST_F(AdvancedTest, AfterCaptureStaysWithin0To3AndSendsNothing) {
    settings.m_Sharpness = 2;
    open();
    // The repeated steps at 3 and at 0 matter because a spin reports a step at the end of its
    // range too, so the record has to stay bounded there.
    const std::pair<int, int> steps[] = {{+1, 3}, {+1, 3}, {-1, 2}, {-1, 1}, {-1, 0}, {-1, 0}};
    for (const auto& [direction, sharpness] : steps) {
        page->OnSpinStep(Page::kAfterCapture, direction);
        EXPECT_EQ(settings.m_Sharpness, sharpness);
    }
    EXPECT_EQ(edit(Page::kAfterCapture), "0");
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(AdvancedTest, PageDefaultsSendsBrightnessContrastAndTheDefaultTablesCode) {
    // The four values start away from the ones expected below, so an assignment left out of the
    // handler would show.
    settings.m_Brightness = 90;
    settings.m_Contrast = 30;
    settings.m_Sharpness = 0;
    settings.m_Aperature = 1;
    open();
    Script s(nowMs());
    // Three value and command pairs with no pauses between them, unlike the spin's steps.
    s.writeA(124).cmd(147).writeA(64).cmd(148).writeA(149).cmd(151);

    page->OnPageDefaults();

    expectRequests(s);
    EXPECT_EQ(settings.m_Brightness, 124);
    EXPECT_EQ(settings.m_Contrast, 64);
    EXPECT_EQ(settings.m_Sharpness, 2);
    EXPECT_EQ(settings.m_Aperature, 3);
    EXPECT_EQ(edit(Page::kAfterCapture), "2");
    EXPECT_EQ(edit(Page::kBeforeCapture), "3");
    // Only the edits changed.
    EXPECT_EQ(page->controls().spins[Page::kAfterCapture].position(), 0);
    EXPECT_EQ(page->controls().spins[Page::kBeforeCapture].position(), 1);

    // The same step 3 by the spin sends the spin table's 147: the spin starts from the 3 shown.
    clearRecords();
    // With the member at 2 and the edit at 3, one step up takes them to different places: the
    // member goes to 3 and sends 147, while the spin goes from 3 to 4.
    settings.m_Aperature = 2;
    Script t(nowMs());
    t.writeA(147).wait(20).cmd(151).wait(20);
    page->OnSpinStep(Page::kBeforeCapture, +1);
    expectRequests(t);
    EXPECT_EQ(edit(Page::kBeforeCapture), "4");
}

struct DefaultsCase {
    int defaultSharpness, defaultAperture;
    long code;
};

TEST_F(AdvancedTest, PageDefaultsTakesHandEditedDefaultsAndTheNextOpeningBoundsThem) {
    // The defaults reach the record unbounded, but the code sent is still one of the table's:
    // aperture 5 gives 145, 0 gives 144, and both 9 and -2 give 149, the same as 3.
    const DefaultsCase cases[] = {{7, 5, 145}, {2, 0, 144}, {1, 9, 149}, {1, -2, 149}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.defaultSharpness) + " / " +
                     std::to_string(c.defaultAperture));
        settings.m_DefaultSharpness = c.defaultSharpness;
        settings.m_DefaultAperature = c.defaultAperture;
        open();
        page->OnPageDefaults();
        EXPECT_EQ(settings.m_Sharpness, c.defaultSharpness);
        EXPECT_EQ(settings.m_Aperature, c.defaultAperture);
        const auto writes = entries("write");
        // Each command is logged as a write as well, so the three pairs make six entries and the
        // aperture code is the fifth.
        ASSERT_EQ(writes.size(), 6u);
        EXPECT_EQ(writes[4].value, c.code);

        open();
        EXPECT_EQ(settings.m_Sharpness, c.defaultSharpness <= 3 ? c.defaultSharpness : 1);
        // All four apertures above lie outside 1 to 4, so each reopening brings back 3.
        EXPECT_EQ(settings.m_Aperature,
                  c.defaultAperture >= 1 && c.defaultAperture <= 4 ? c.defaultAperture : 3);
    }
}

TEST_F(AdvancedTest, BeforeCaptureFromAHandEditedApertureStaysInTheSpinTable) {
    settings.m_DefaultAperature = 9;
    open();
    page->OnPageDefaults();
    clearRecords();
    // The record holds 9 here. Stepping down gives 8, which is brought to 4; stepping up from 4
    // gives 5, which goes back to 3.
    page->OnSpinStep(Page::kBeforeCapture, -1);
    EXPECT_EQ(settings.m_Aperature, 4);
    page->OnSpinStep(Page::kBeforeCapture, +1);
    EXPECT_EQ(settings.m_Aperature, 3);
    const auto writes = entries("write");
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].value, 145);
    EXPECT_EQ(writes[2].value, 147);

    // One step up gives -6, still below the table, and the member ends at 0.
    settings.m_Aperature = -7;
    page->OnSpinStep(Page::kBeforeCapture, +1);
    EXPECT_EQ(settings.m_Aperature, 0);
}

TEST_F(AdvancedTest, PresetButtonsStoreTheCamerasZoomPosition) {
    open();
    // Pointers to members let one loop check a different preset field on each pass.
    const int settings::SettingsRecord::*members[] = {&settings::SettingsRecord::m_ZoomPreset1,
                                                      &settings::SettingsRecord::m_ZoomPreset2,
                                                      &settings::SettingsRecord::m_ZoomPreset3};
    for (int preset = 1; preset <= 3; ++preset) {
        clearRecords();
        head.zoom = static_cast<std::uint16_t>(4000 + preset);
        Script s(nowMs());
        // Shorter than zoomRead(): storing a preset sends no write of 0 and no 100 ms pause first.
        s.cmd(155).wait(250).readA(4000 + preset);
        page->OnStorePreset(preset);
        expectRequests(s);
        EXPECT_EQ(settings.*members[preset - 1], 4000 + preset);
    }
    // Checked again after the loop to show that storing a later preset leaves the earlier ones
    // alone.
    EXPECT_EQ(settings.m_ZoomPreset1, 4001);
    EXPECT_EQ(settings.m_ZoomPreset2, 4002);

    // The main window's "Preset 2" then drives the zoom there.
    head.zoom = 0;
    camera.OnZoomPreset2();
    EXPECT_EQ(head.zoom, 4002);
}

struct FineZoomCase {
    std::uint16_t zoom;
    int delta;
    long sent;
};

TEST_F(AdvancedTest, FineZoomMovesBy200WithinTheLensRange) {
    // One unit of delta is 200 zoom steps, held within 0 to 15100: 15000 + 200 is cut to 15100,
    // and 100 - 200 is raised to 0. At either end the unchanged position is still sent.
    const FineZoomCase cases[] = {
        {1000, +1, 1200},   {1000, -1, 800}, {15000, +1, 15100},
        {15100, +1, 15100}, {100, -1, 0},    {0, -1, 0},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoom) + (c.delta > 0 ? " +200" : " -200"));
        clearRecords();
        // Only the camera is moved, not the page's m_ZoomValue, so the result shows that the step
        // starts from a fresh reading.
        head.zoom = c.zoom;
        Script s(nowMs());
        zoomRead(s, c.zoom);
        s.writeA(c.sent).cmd(157);
        page->OnFineZoom(c.delta);
        expectRequests(s);
        EXPECT_EQ(settings.m_ZoomAutoPosition, c.sent);
        EXPECT_EQ(page->m_ZoomValue, c.sent);
        EXPECT_EQ(head.zoom, c.sent);
    }
}

TEST_F(AdvancedTest, TheLayoutButtonsRearrangeTheMainWindowAtOnce) {
    open();
    // The test sets the control's choice itself before calling the handler, as a click would.
    page->controls().interfaceChoice = 0;
    page->OnInterface(0);
    EXPECT_EQ(settings.m_Interface, 0);
    page->controls().interfaceChoice = 1;
    page->OnInterface(1);
    EXPECT_EQ(settings.m_Interface, 1);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"law", "standard"}));
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(AdvancedTest, LocksAndLiveCaptureFollowTheirControls) {
    open();
    page->controls().lockIris = 1;
    page->OnLockIris();
    EXPECT_EQ(settings.m_LockIris, 1);
    page->controls().lockZoom = 1;
    page->OnLockZoom();
    EXPECT_EQ(settings.m_LockZoom, 1);
    page->controls().lockColor = 1;
    page->OnLockColor();
    EXPECT_EQ(settings.m_ColorCorrectionLock, 1);
    // Releasing one lock must leave the others as they were.
    page->controls().lockIris = 0;
    page->OnLockIris();
    EXPECT_EQ(settings.m_LockIris, 0);
    EXPECT_EQ(settings.m_LockZoom, 1);

    for (int choice : {0, 2, 1}) {
        page->controls().liveCaptureChoice = choice;
        page->OnLiveCapture(choice);
        EXPECT_EQ(settings.m_LiveCapture, choice);
        EXPECT_EQ(page->m_LiveCaptureChoice, choice);
    }
    // Still empty since open(): these handlers change the record and send nothing to the camera.
    EXPECT_TRUE(log->entries().empty());
}

}  // namespace
}  // namespace korvane::sheet
