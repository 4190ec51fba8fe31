// The commands without a control, against the simulated module on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "control/camera_type.h"
#include "control/station_commands.h"
#include "control/subject_distance.h"
#include "control/tests/module_fixture.h"

namespace korvane::control {
namespace {

using testing::ModuleFixture;
using testing::Script;

class StationCommandsTest : public ModuleFixture {
  protected:
    StationCommands commands{channel, camera, settings, state, &dialog};
};

struct SequenceCase {
    const char* name;
    std::function<void(StationCommands&)> run;
    std::function<void(Script&)> expect;
};

TEST_F(StationCommandsTest, EachCommandSendsItsSequence) {
    const SequenceCase cases[] = {
        {"1009", [](StationCommands& c) { c.WhiteBalanceOnce(); },
         [](Script& s) { s.cmd(7).wait(250).cmd(12).wait(20); }},
        {"1010", [](StationCommands& c) { c.Command8(); }, [](Script& s) { s.cmd(8); }},
        {"1012", [](StationCommands& c) { c.ReadParameterA(); }, [](Script& s) { s.readA(); }},
        {"1013", [](StationCommands& c) { c.AutoFocusOn(); }, [](Script& s) { s.cmd(9); }},
        {"1014", [](StationCommands& c) { c.AutoFocusOff(); }, [](Script& s) { s.cmd(10); }},
        {"1018", [](StationCommands& c) { c.FlashOn(); }, [](Script& s) { s.cmd(140); }},
        {"1019", [](StationCommands& c) { c.FlashOff(); }, [](Script& s) { s.cmd(141); }},
        {"1022", [](StationCommands& c) { c.ReadyQuery(); }, [](Script& s) { s.cmd(137); }},
        {"1041", [](StationCommands& c) { c.SetRedGain(); }, [](Script& s) { s.cmd(142); }},
        {"1043", [](StationCommands& c) { c.ReadRedGain(); },
         [](Script& s) { s.cmd(144).readA(); }},
        {"1032 flash off", [](StationCommands& c) { c.FlashIrisUp(); },
         [](Script& s) { s.cmd(6); }},
        {"1034 flash off", [](StationCommands& c) { c.FlashIrisDown(); },
         [](Script& s) { s.cmd(5); }},
    };
    settings.m_FlashCapture = 0;
    settings.m_FlashIrisLevel = 17;
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearRecords();
        Script s(nowMs());
        c.expect(s);
        c.run(commands);
        expectRequests(s);
        EXPECT_EQ(settings.m_FlashIrisLevel, 17);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "show"), 0) << "the window is left alone";
    }
}

struct IrisStepCase {
    const char* name;
    bool up;
    int level;
    int expectedLevel;
};

TEST_F(StationCommandsTest, WithTheFlashOnTheStepsMoveTheFlashLevelWithinItsRange) {
    const IrisStepCase cases[] = {
        {"up from 16", true, 16, 17}, {"up at the top", true, 32, 32},
        {"up from 31", true, 31, 32}, {"down from 17", false, 17, 16},
        {"down at 0", false, 0, 0},   {"down from 1", false, 1, 0},
    };
    settings.m_FlashCapture = 1;
    state.m_CameraType = kTypePtzRev2;
    for (const IrisStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearRecords();
        settings.m_FlashIrisLevel = c.level;
        state.m_SubjectDistance = "before";
        if (c.up) {
            commands.FlashIrisUp();
        } else {
            commands.FlashIrisDown();
        }
        EXPECT_EQ(settings.m_FlashIrisLevel, c.expectedLevel);
        EXPECT_TRUE(log->entries().empty()) << "no request to the camera";
        EXPECT_EQ(trace, std::vector<std::string>{"show"}) << "only the new value is shown";
        if (c.up) {
            // Up shows the level's number.
            EXPECT_EQ(state.m_SubjectDistance, std::to_string(c.expectedLevel));
        } else if (const auto reading = subjectDistanceReading(kTypePtzRev2, c.expectedLevel)) {
            // Down shows the readout of the new level.
            EXPECT_EQ(state.m_SubjectDistance, reading->text);
        } else {
            EXPECT_EQ(state.m_SubjectDistance, "before") << "level 0 has no readout";
        }
    }
}

}  // namespace
}  // namespace korvane::control
