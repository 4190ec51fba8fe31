// Tests of the Flesh Tones page's logic.
#include "sheet/flesh_tones.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sheet/tests/page_fixture.h"

namespace korvane::sheet {
namespace {

using testing::PageFixture;
using testing::Script;
using Page = FleshTonesPage;

// Runs the page's logic with plain values in place of widgets. A test fills the shared settings,
// calls open(), plays a spin step or a button handler, and then checks edit texts, spin states,
// stored members and the requests sent. Settings go in before open(), because opening reads them
// and may change them. Where requests matter, a Script begun at the current virtual time lists
// them in order and expectRequests() compares it with the log. clearRecords() drops earlier
// requests, so that a later phase is compared on its own.
class FleshTonesTest : public PageFixture {
  protected:
    // Builds a new page over the same settings, so a second call within a test shows what the
    // record holds by then. The assignment destroys the former page before OnInitDialog runs on
    // the new one, and references obtained from edit() go with it.
    Page& open() {
        page = std::make_unique<Page>(settings, state, channel, gains);
        page->OnInitDialog();
        return *page;
    }
    // A spin step as the control reports it; the requests it made are then checked.
    void step(Page::Spin spin, int direction) { page->OnSpinStep(spin, direction); }
    const std::string& edit(Page::Spin spin) const { return page->controls().edits[spin]; }
    bool enabled(Page::Spin spin) const { return page->controls().spins[spin].enabled(); }

    // Null until open() has run, so step(), edit() and enabled() may be used only after it.
    std::unique_ptr<Page> page;
};

// One opening and what it must show. Both arrays are indexed by Page::Spin: live red, live blue,
// live colour, then flash red, flash blue, flash colour.
struct OpenCase {
    int type;
    int autoWhite;
    std::array<const char*, 6> edits;
    std::array<bool, 6> enabled;
    int offsetsAfter;  // m_RedPreviewOffset and m_BluePreviewOffset once open
};

// Two rules act independently. With m_AutoWhite 0 the live red and blue spins are disabled, show 0
// and have their stored offsets cleared; with camera type 1 the flash red and blue spins are
// disabled and show 0. Case {1, 0} combines both, and the two colour levels stay usable
// throughout.
TEST_F(FleshTonesTest, OpeningShowsTheStoredValuesByTypeAndWhiteBalance) {
    // Stored: live offsets 3 / -4, colour 80, flash offsets 5 / 6, flash colour 70.
    const OpenCase cases[] = {
        {4, 1, {"3", "-4", "80", "5", "6", "70"}, {true, true, true, true, true, true}, 3},
        {4, 0, {"0", "0", "80", "5", "6", "70"}, {false, false, true, true, true, true}, 0},
        {1, 1, {"3", "-4", "80", "0", "0", "70"}, {true, true, true, false, false, true}, 3},
        {1, 0, {"0", "0", "80", "0", "0", "70"}, {false, false, true, false, false, true}, 0},
        {3, 1, {"3", "-4", "80", "5", "6", "70"}, {true, true, true, true, true, true}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " auto white " +
                     std::to_string(c.autoWhite));
        state.m_CameraType = c.type;
        settings.m_AutoWhite = c.autoWhite;
        // Written again on each pass because an opening with m_AutoWhite 0 clears the live offsets
        // in this same record; the case after it would otherwise start from 0 instead of 3 and -4.
        settings.m_RedPreviewOffset = 3;
        settings.m_BluePreviewOffset = -4;
        settings.m_ChromaLevel = 80;
        settings.m_RedFlashOffset = 5;
        settings.m_BlueFlashOffset = 6;
        settings.m_FlashChromaLevel = 70;
        settings.m_PTZSpeed = 2;
        settings.m_FlashColorCorrection = 0;
        clearRecords();
        open();
        for (int s = 0; s < Page::kSpinCount; ++s) {
            const auto spin = static_cast<Page::Spin>(s);
            EXPECT_EQ(edit(spin), c.edits[static_cast<std::size_t>(s)]) << "edit " << s;
            EXPECT_EQ(enabled(spin), c.enabled[static_cast<std::size_t>(s)]) << "spin " << s;
        }
        EXPECT_EQ(settings.m_RedPreviewOffset, c.offsetsAfter);
        // offsetsAfter holds the red value only. A 3 there means nothing was cleared, so blue must
        // still be -4.
        EXPECT_EQ(settings.m_BluePreviewOffset, c.offsetsAfter == 0 ? 0 : -4);
        EXPECT_EQ(page->controls().speedChoice, 2);
        EXPECT_EQ(page->controls().whiteBalanceChoice, c.autoWhite);
        EXPECT_EQ(page->controls().flashCorrectionChoice, 0);
        EXPECT_TRUE(log->entries().empty()) << "opening sends nothing";
    }
}

// The value sent is the held gain plus the offset after the step. Red goes from 0 to 1, so 197 + 1
// = 198 is written and followed by command 142. Blue goes to -1 and then -2, giving 139 and 138,
// each followed by command 143.
TEST_F(FleshTonesTest, LiveRedAndBlueSendTheSteppedOffsetOnTheHeldGains) {
    settings.m_AutoWhite = 1;
    settings.m_RedLockGain = 197;
    settings.m_BlueLockGain = 140;
    open();

    Script s(nowMs());
    s.writeA(198).cmd(142);
    step(Page::kLiveRed, +1);
    expectRequests(s);
    EXPECT_EQ(edit(Page::kLiveRed), "1");
    EXPECT_EQ(settings.m_RedPreviewOffset, 1);

    clearRecords();
    Script t(nowMs());
    t.writeB(139).cmd(143).writeB(138).cmd(143);
    step(Page::kLiveBlue, -1);
    step(Page::kLiveBlue, -1);
    expectRequests(t);
    EXPECT_EQ(edit(Page::kLiveBlue), "-2");
    EXPECT_EQ(settings.m_BluePreviewOffset, -2);
}

// Live Color and the three flash spins store what was shown before the step.
struct TrailingCase {
    Page::Spin spin;
    int start;
    // Pointer to the setting that the spin writes, so that one loop can check four different
    // members.
    int settings::SettingsRecord::*member;
    bool sends;  // Live Color sends the stored level with command 146
};

TEST_F(FleshTonesTest, LiveColorAndFlashStepsStoreTheValueShownBeforeTheStep) {
    const TrailingCase cases[] = {
        {Page::kLiveColor, 72, &settings::SettingsRecord::m_ChromaLevel, true},
        {Page::kFlashRed, 0, &settings::SettingsRecord::m_RedFlashOffset, false},
        {Page::kFlashBlue, 0, &settings::SettingsRecord::m_BlueFlashOffset, false},
        {Page::kFlashColor, 74, &settings::SettingsRecord::m_FlashChromaLevel, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("spin " + std::to_string(c.spin));
        // The record is shared by the cases and the steps below change it: Live Color, for
        // instance, leaves m_ChromaLevel at 73. Resetting gives each case its own start value.
        settings.m_ChromaLevel = 72;
        settings.m_FlashChromaLevel = 74;
        settings.m_RedFlashOffset = settings.m_BlueFlashOffset = 0;
        open();
        clearRecords();
        Script s(nowMs());
        // For the flash spins the script stays empty, so the final comparison expects no request
        // from their steps.
        if (c.sends) {
            s.writeA(c.start).cmd(146).writeA(c.start + 1).cmd(146);
        }

        step(c.spin, +1);
        EXPECT_EQ(edit(c.spin), std::to_string(c.start + 1));
        // The stored value trails the edit by one step. From 72, the first step shows 73 and
        // stores 72, the second shows 74 and stores 73; Live Color sends 72 and 73 accordingly.
        EXPECT_EQ(settings.*c.member, c.start);
        step(c.spin, +1);
        EXPECT_EQ(edit(c.spin), std::to_string(c.start + 2));
        EXPECT_EQ(settings.*c.member, c.start + 1);
        expectRequests(s);
    }
}

// The spin's upper end is 25 here. A step there is still handled as a move to 26, so 100 + 26 =
// 126 is sent and 26 is stored while the edit keeps 25. The second step starts from 25 again and
// therefore repeats the same request.
TEST_F(FleshTonesTest, AStepAtTheEndOfTheRangeIsReportedAndTheSpinStays) {
    settings.m_AutoWhite = 1;
    settings.m_RedPreviewOffset = 25;
    settings.m_RedLockGain = 100;
    open();
    Script s(nowMs());
    s.writeA(126).cmd(142).writeA(126).cmd(142);
    step(Page::kLiveRed, +1);
    step(Page::kLiveRed, +1);
    expectRequests(s);
    EXPECT_EQ(edit(Page::kLiveRed), "25");
    EXPECT_EQ(settings.m_RedPreviewOffset, 26);
}

TEST_F(FleshTonesTest, ADisabledSpinDoesNotStep) {
    settings.m_AutoWhite = 0;
    open();
    step(Page::kLiveRed, +1);
    step(Page::kLiveBlue, -1);
    // No clearRecords() is needed before this check, because opening the page sends nothing.
    EXPECT_TRUE(log->entries().empty());
    EXPECT_EQ(edit(Page::kLiveRed), "0");
}

TEST_F(FleshTonesTest, AutoWhiteSwitchesTheCameraAndClearsTheLiveOffsets) {
    settings.m_AutoWhite = 1;
    settings.m_RedPreviewOffset = 4;
    settings.m_BluePreviewOffset = -3;
    settings.m_ChromaLevel = 90;
    open();
    page->controls().whiteBalanceChoice = 0;
    Script s(nowMs());
    // Command 7 and its 200 ms wait are the whole exchange: the cleared offsets and the level put
    // back to 72 are stored and shown without being sent.
    s.cmd(7).wait(200);

    page->OnAutoWhite();

    expectRequests(s);
    EXPECT_EQ(settings.m_AutoWhite, 0);
    EXPECT_EQ(settings.m_RedPreviewOffset, 0);
    EXPECT_EQ(settings.m_BluePreviewOffset, 0);
    EXPECT_EQ(settings.m_ChromaLevel, 72);
    EXPECT_EQ(edit(Page::kLiveRed), "0");
    EXPECT_EQ(edit(Page::kLiveBlue), "0");
    EXPECT_EQ(edit(Page::kLiveColor), "72");
    EXPECT_FALSE(enabled(Page::kLiveRed));
    EXPECT_FALSE(enabled(Page::kLiveBlue));
    EXPECT_TRUE(enabled(Page::kLiveColor));
    EXPECT_EQ(page->controls().whiteBalanceChoice, 0);

    // The next Live Color step starts from the 72 shown, not from where the spin was.
    clearRecords();
    Script t(nowMs());
    t.writeA(72).cmd(146);
    step(Page::kLiveColor, +1);
    expectRequests(t);
    EXPECT_EQ(edit(Page::kLiveColor), "73");
}

TEST_F(FleshTonesTest, ManualHoldsTheCameraGainsLessTheShownOffsets) {
    // Must come before OnManual(), which reads gains from whichever control module is installed;
    // realHead() also dereferences a null pointer without it.
    useRealHead();
    settings.m_AutoWhite = 1;
    settings.m_RedPreviewOffset = 3;
    settings.m_BluePreviewOffset = -5;
    open();
    page->controls().whiteBalanceChoice = 1;
    Script s(nowMs());
    // Each gain is asked for twice, red with command 144 and blue with 145. The held values come
    // from the second readings, 200 and 150.
    s.cmd(144).wait(30).readA().wait(30).cmd(144).wait(300).readA(200).wait(30);
    s.cmd(145).wait(30).readB().wait(30).cmd(145).wait(150).readB(150).wait(30);
    s.cmd(12).wait(50);

    page->OnManual();

    expectRequests(s);
    // 1 is the setting for held gains and 0 the one for automatic white balance, whatever the
    // member's name suggests; the head's own autoWhite flag ends up false.
    EXPECT_EQ(settings.m_AutoWhite, 1);
    // The shown offset is taken off the reading, so that gain plus offset gives the camera's
    // present balance: 200 - 3 = 197 for red and 150 - (-5) = 155 for blue.
    EXPECT_EQ(settings.m_RedLockGain, 197);
    EXPECT_EQ(settings.m_BlueLockGain, 155);
    EXPECT_TRUE(enabled(Page::kLiveRed));
    EXPECT_TRUE(enabled(Page::kLiveBlue));
    EXPECT_FALSE(realHead().state().autoWhite);

    // From now on the offsets move the balance around the held gains.
    clearRecords();
    step(Page::kLiveRed, +1);
    // The red offset goes from 3 to 4, and 197 + 4 = 201. Blue was not stepped and keeps its 150.
    EXPECT_EQ(realHead().state().redGain, 201);
    EXPECT_EQ(realHead().state().blueGain, 150);
}

TEST_F(FleshTonesTest, ManualFromAutoWhiteEnablesTheLiveSpinsAtZero) {
    settings.m_AutoWhite = 0;
    open();
    page->OnManual();
    EXPECT_TRUE(enabled(Page::kLiveRed));
    EXPECT_EQ(edit(Page::kLiveRed), "0");
}

TEST_F(FleshTonesTest, PageDefaultsWithTheFactoryDefaultsSendsOnlyAutoWhite) {
    settings.m_AutoWhite = 1;
    settings.m_RedPreviewOffset = 2;
    settings.m_ChromaLevel = 90;
    settings.m_RedFlashOffset = 9;
    settings.m_BlueFlashOffset = -9;
    settings.m_FlashChromaLevel = 99;
    settings.m_FlashDelay = 800;
    open();
    Script s(nowMs());
    // The same exchange as OnAutoWhite() followed by a further 100 ms wait; the restored levels
    // and flash values cause no requests.
    s.cmd(7).wait(200).wait(100);

    page->OnPageDefaults();

    expectRequests(s);
    EXPECT_EQ(settings.m_AutoWhite, 0);
    EXPECT_EQ(page->controls().whiteBalanceChoice, 0);
    EXPECT_EQ(settings.m_RedPreviewOffset, 0);
    EXPECT_EQ(settings.m_BluePreviewOffset, 0);
    EXPECT_EQ(settings.m_ChromaLevel, 72);
    EXPECT_EQ(settings.m_RedFlashOffset, 0);
    EXPECT_EQ(settings.m_BlueFlashOffset, 0);
    EXPECT_EQ(settings.m_FlashChromaLevel, 74);
    // The flash delay has no spin on this page, yet its defaults button resets it too.
    EXPECT_EQ(settings.m_FlashDelay, 500);
    const std::array<const char*, 6> shown{"0", "0", "72", "0", "0", "74"};
    for (int i = 0; i < Page::kSpinCount; ++i) {
        EXPECT_EQ(edit(static_cast<Page::Spin>(i)), shown[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_FALSE(enabled(Page::kLiveRed));
}

TEST_F(FleshTonesTest, PageDefaultsShowsTheStoredDefaultsButKeepsTheLiveLevelAt72) {
    settings.m_DefaultChromaPreviewLevel = 80;
    settings.m_DefaultRedFlashOffset = -3;
    settings.m_DefaultBlueFlashOffset = 7;
    settings.m_DefaultChromaFlashLevel = 66;
    open();
    page->OnPageDefaults();
    EXPECT_EQ(settings.m_ChromaLevel, 72);
    EXPECT_EQ(edit(Page::kLiveColor), "80");
    // The edit text and the spin's position are separate pieces of state, so both are checked
    // against the stored default.
    EXPECT_EQ(page->controls().spins[Page::kLiveColor].position(), 80);
    EXPECT_EQ(settings.m_RedFlashOffset, -3);
    EXPECT_EQ(settings.m_BlueFlashOffset, 7);
    EXPECT_EQ(settings.m_FlashChromaLevel, 66);
    EXPECT_EQ(edit(Page::kFlashBlue), "7");
    EXPECT_EQ(page->controls().spins[Page::kFlashColor].position(), 66);
}

TEST_F(FleshTonesTest, SpeedAndFlashCorrectionOnlySetTheirMembers) {
    open();
    // Neighbouring choices differ, so a handler that stored nothing would fail on a later pass.
    for (int choice : {0, 2, 1}) {
        page->controls().speedChoice = choice;
        page->OnSpeed(choice);
        EXPECT_EQ(settings.m_PTZSpeed, choice);
    }
    for (int choice : {0, 1}) {
        page->controls().flashCorrectionChoice = choice;
        page->OnFlashCorrection(choice);
        EXPECT_EQ(settings.m_FlashColorCorrection, choice);
        EXPECT_EQ(page->controls().flashCorrectionChoice, choice);
    }
    EXPECT_TRUE(log->entries().empty());
}

}  // namespace
}  // namespace korvane::sheet
