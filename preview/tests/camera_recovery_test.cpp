// The camera going away and coming back, against the in-process simulated camera on the virtual
// clock: a preview-like loop reads a frame every 25 ms and reports it to the recovery.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "camera/camera_properties.h"
#include "camera/tests/link_fixture.h"
#include "preview/camera_recovery.h"
#include "preview/frame_buffer.h"

namespace korvane::preview {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

class CameraRecoveryTest : public korvane::testing::LinkFixture, public CameraRecoveryActions {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        ASSERT_TRUE(restartCamera());
        restartedAt.clear();
        log->clear();
    }

    // CameraRecoveryActions, recording what was asked and when. The restart opens the camera
    // and starts the live stream.
    void cameraLost() override { lostAt.push_back(now()); }
    bool deviceGone() override { return Camera_IsDeviceLost(); }
    bool restartCamera() override {
        restartedAt.push_back(now());
        Close_Camera();
        if (Open_Camera() != 0) {
            return false;
        }
        for (const auto& [id, value] : std::vector<std::pair<unsigned, int>>{
                 {31, 640}, {32, 480}, {33, 640}, {34, 480}, {13, 2}, {9, 1}, {10, 75}, {8, 1}}) {
            Set_CameraProperty(id, value, 4);
        }
        return true;
    }
    void cameraBack() override { backAt.push_back(now()); }

    Ms now() const { return std::chrono::duration_cast<Ms>(clock.now()); }

    // The preview's ticks for `ms` of virtual time.
    void run(Ms ms) {
        const auto end = clock.now() + ms;
        while (clock.now() < end) {
            int length = 0;
            recovery.frameRead(Read_CameraFrame(picture.data(),
                                                static_cast<unsigned>(camera::kLiveFrameBytes),
                                                &length) == 0);
            recovery.poll();
            clock.sleep(25);
        }
    }

    // Log entries of `op` since the log was cleared, and those of them after the last open.
    int count(const std::string& op) const { return static_cast<int>(entries(op).size()); }
    int deliveredSinceLastOpen() const {
        int frames = 0;
        for (const auto& e : log->entries()) {
            if (e.op == "open") {
                frames = 0;
            }
            frames += e.op == "frame" && e.ok.value_or(false) ? 1 : 0;
        }
        return frames;
    }

    std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(camera::kLiveFrameBytes);
    CameraRecovery recovery{clock, *this};
    std::vector<Ms> lostAt, restartedAt, backAt;
};

TEST_F(CameraRecoveryTest, ALiveCameraAndAShortGlitchAreNotALoss) {
    run(2s);
    device->faults().readsFail = true;  // shorter than the grace
    run(800ms);
    device->faults().readsFail = false;
    run(2s);
    EXPECT_TRUE(lostAt.empty());
    EXPECT_TRUE(restartedAt.empty());
    EXPECT_FALSE(recovery.cameraAway());
    EXPECT_GT(count("frame"), 100);
}

TEST_F(CameraRecoveryTest, PulledCableIsNoticedAfterTheGraceAndTheCameraIsOpenedAgain) {
    run(1s);
    const Ms pulled = now();
    bus->disconnect();
    run(3s);

    ASSERT_EQ(lostAt.size(), 1u);
    EXPECT_GT(lostAt[0] - pulled, Ms(CameraRecovery::kGraceMs));
    EXPECT_LE(lostAt[0] - pulled, Ms(CameraRecovery::kGraceMs + 100));
    // The device answers a new connection at once, so the first attempt brings it back.
    ASSERT_EQ(restartedAt.size(), 1u);
    EXPECT_EQ(restartedAt[0], lostAt[0]);
    ASSERT_EQ(backAt.size(), 1u);
    EXPECT_FALSE(recovery.cameraAway());
    EXPECT_EQ(recovery.recoveries(), 1);
    EXPECT_EQ(count("open"), 1);
    EXPECT_GT(deliveredSinceLastOpen(), 30);
}

TEST_F(CameraRecoveryTest, AnAbsentDeviceIsLookedForOnlyAtTheInterval) {
    bus->setPresent(false);
    bus->disconnect();
    run(11s);
    ASSERT_EQ(lostAt.size(), 1u);
    EXPECT_TRUE(backAt.empty());
    EXPECT_EQ(count("open"), 0);  // discovery found nothing, so nothing reached a device
    // About ten seconds of attempts, never two closer than the interval.
    EXPECT_GE(restartedAt.size(), 18u);
    EXPECT_LE(restartedAt.size(), 21u);
    for (std::size_t i = 1; i < restartedAt.size(); ++i) {
        EXPECT_GE(restartedAt[i] - restartedAt[i - 1], Ms(CameraRecovery::kLookEveryMs));
    }

    bus->setPresent(true);
    const Ms plugged = now();
    run(2s);
    ASSERT_EQ(backAt.size(), 1u);
    EXPECT_LE(backAt[0] - plugged, Ms(CameraRecovery::kLookEveryMs + 25));
    EXPECT_EQ(count("open"), 1);
    EXPECT_GT(deliveredSinceLastOpen(), 30);
}

TEST_F(CameraRecoveryTest, ARefusedOpeningIsTriedAgainAtTheNextLook) {
    bus->disconnect();
    device->faults().openFails = true;
    run(4s);
    ASSERT_EQ(lostAt.size(), 1u);
    EXPECT_TRUE(backAt.empty());
    EXPECT_GE(restartedAt.size(), 5u);
    for (std::size_t i = 1; i < restartedAt.size(); ++i) {
        EXPECT_GE(restartedAt[i] - restartedAt[i - 1], Ms(CameraRecovery::kLookEveryMs));
    }

    device->faults().openFails = false;
    run(2s);
    ASSERT_EQ(backAt.size(), 1u);
    EXPECT_EQ(recovery.recoveries(), 1);
    EXPECT_FALSE(recovery.cameraAway());
    EXPECT_GT(deliveredSinceLastOpen(), 30);
}

TEST_F(CameraRecoveryTest, FailingReadsOfADeviceStillThereShowTheLossButReopenNothing) {
    device->faults().readsFail = true;
    run(3s);
    ASSERT_EQ(lostAt.size(), 1u);
    EXPECT_TRUE(recovery.cameraAway());
    EXPECT_TRUE(restartedAt.empty());

    device->faults().readsFail = false;
    run(100ms);
    EXPECT_FALSE(recovery.cameraAway());
    EXPECT_EQ(backAt.size(), 1u);
    EXPECT_EQ(recovery.recoveries(), 0);
    EXPECT_EQ(count("open"), 0);
}

TEST_F(CameraRecoveryTest, ACameraLostAgainAfterItsReturnIsNoticedAgain) {
    for (int drop = 0; drop < 3; ++drop) {
        bus->disconnect();
        run(3s);
    }
    EXPECT_EQ(lostAt.size(), 3u);
    EXPECT_EQ(backAt.size(), 3u);
    EXPECT_EQ(recovery.recoveries(), 3);
    EXPECT_EQ(count("open"), 3);
    EXPECT_FALSE(recovery.cameraAway());
}

}  // namespace
}  // namespace korvane::preview
