// The camera's part of start-up through the camera link it is given: a camera that cannot be
// opened there stops the start-up before any request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/tests/recording_link.h"
#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/start_up.h"
#include "platform/clock.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

namespace korvane::control {
namespace {

using Strings = std::vector<std::string>;

// The members are built in the order they are declared and each takes references to earlier ones,
// so that order must stay. The one link is reached both through the port and directly by startUp.
class StartUpTest : public ::testing::Test {
  protected:
    korvane::testing::RecordingLink link;
    CameraLinkPort port{link};
    platform::VirtualClock clock;
    CommandChannel channel{port, clock};
    platform::RecordingNotice notice;
    settings::SettingsRecord settings;
    StationState state;
    CameraModule module{channel, notice, settings, state};
    CameraStartUp startUp{module, channel, notice, state, "Korvane", link};
};

TEST_F(StartUpTest, ACameraThatCannotBeOpenedOnTheGivenLinkEndsWithNoDevice) {
    link.opensFail = true;
    // A type other than 0 beforehand, so that the 0 checked below must have been written by the
    // failed start.
    state.m_CameraType = 5;
    EXPECT_EQ(startUp.OpenCamera(), CameraStartUp::kNoDevice);
    // The whole list is compared: any request after the failed open would add an entry and fail
    // the test.
    EXPECT_EQ(link.calls, Strings{"open"});
    EXPECT_EQ(state.m_CameraType, 0);
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0].kind, platform::RecordingNotice::Entry::Kind::MessageBox);
    EXPECT_EQ(notice.entries[0].text, "Failure to start device");
    EXPECT_EQ(notice.entries[0].caption, "Error 0");
}

TEST_F(StartUpTest, AReopenThatCannotOpenGivesUpBeforeAnyRequest) {
    link.opensFail = true;
    EXPECT_FALSE(startUp.ReopenCamera());
    // The old connection is closed before the new attempt. Unlike OpenCamera, a failure here shows
    // no box and is told only by the return value.
    EXPECT_EQ(link.calls, (Strings{"close", "open"}));
    EXPECT_TRUE(notice.entries.empty());
}

}  // namespace
}  // namespace korvane::control
