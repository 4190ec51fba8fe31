// The commands without a control, against the simulated module on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "control/station_commands.h"
#include "control/tests/module_fixture.h"

namespace korvane::control {
namespace {

using testing::ModuleFixture;
using testing::Script;

class StationCommandsTest : public ModuleFixture {
  protected:
    StationCommands commands{channel};
};

// Pairs a call with the requests it should cause. Both are functions because one station object
// and a fresh script are handed in for each case.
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
    };
    settings.m_FlashCapture = 0;
    // A marker value: no command in the table, the two flash commands included, may change it, and
    // it is checked again after each one.
    settings.m_FlashIrisLevel = 17;
    for (const SequenceCase& c : cases) {
        // All cases run in one test, so a failure is reported with the name of the case it belongs
        // to.
        SCOPED_TRACE(c.name);
        // Without this the requests of the previous case would still be in the records and be
        // compared with this case's script.
        clearRecords();
        // The clock runs on from case to case, and the first alone waits 250 + 20 ms. Each script
        // therefore starts at the current time, taken before the command runs.
        Script s(nowMs());
        c.expect(s);
        c.run(commands);
        expectRequests(s);
        EXPECT_EQ(settings.m_FlashIrisLevel, 17);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "show"), 0) << "the window is left alone";
    }
}

}  // namespace
}  // namespace korvane::control
