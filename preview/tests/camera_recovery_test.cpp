// The camera going away and coming back, against the in-process simulated camera on the virtual
// clock: a preview-like loop reads a frame every 25 ms while the camera is there and polls the
// recovery while it is away.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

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

    // CameraRecoveryActions, recording what was asked and when.
    void cameraLost() override { lostAt.push_back(now()); }
    bool cameraPresent() override {
        lookedAt.push_back(now());
        return bus->firstInterface().has_value();
    }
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
            if (recovery.cameraAway()) {
                recovery.poll();
            } else {
                int length = 0;
                recovery.frameRead(Read_CameraFrame(picture.data(),
                                                    static_cast<unsigned>(kFrameBytes),
                                                    &length) == 0);
            }
            clock.sleep(25);
        }
    }

    int count(const std::string& op, bool ok = true) const {
        int n = 0;
        for (const auto& e : log->entries()) {
            n += e.op == op && e.ok.value_or(true) == ok ? 1 : 0;
        }
        return n;
    }

    std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(kFrameBytes);
    CameraRecovery recovery{clock, *this};
    std::vector<Ms> lostAt, lookedAt, restartedAt, backAt;
};

TEST_F(CameraRecoveryTest, ALiveCameraAndAShortGlitchAreNotALoss) {
    run(2s);
    device->faults().readsFail = true;  // shorter than the grace
    run(800ms);
    device->faults().readsFail = false;
    run(2s);
    EXPECT_TRUE(lostAt.empty());
    EXPECT_TRUE(lookedAt.empty());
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
    // The device is back at once (a new connection works), so the first look, on the next
    // tick, restarts it.
    ASSERT_EQ(restartedAt.size(), 1u);
    EXPECT_LE(restartedAt[0] - lostAt[0], Ms(25));
    ASSERT_EQ(backAt.size(), 1u);
    EXPECT_FALSE(recovery.cameraAway());
    EXPECT_EQ(recovery.recoveries(), 1);
    // Opened again, and frames delivered after the reopening.
    const auto& entries = log->entries();
    std::size_t reopened = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].op == "open") {
            reopened = i;
        }
    }
    ASSERT_LT(reopened, entries.size());
    int framesAfter = 0;
    for (std::size_t i = reopened; i < entries.size(); ++i) {
        framesAfter += entries[i].op == "frame" && entries[i].ok.value_or(false) ? 1 : 0;
    }
    EXPECT_GT(framesAfter, 30);
}

TEST_F(CameraRecoveryTest, WhileTheDeviceIsAbsentItIsOnlyLookedForAtTheInterval) {
    bus->setPresent(false);
    bus->disconnect();
    run(11s);
    ASSERT_EQ(lostAt.size(), 1u);
    EXPECT_TRUE(restartedAt.empty());
    EXPECT_EQ(count("open"), 0);
    // About ten seconds of looks, one every interval and never two closer than that.
    EXPECT_GE(lookedAt.size(), 18u);
    EXPECT_LE(lookedAt.size(), 21u);
    for (std::size_t i = 1; i < lookedAt.size(); ++i) {
        EXPECT_GE(lookedAt[i] - lookedAt[i - 1], Ms(CameraRecovery::kLookEveryMs));
    }

    bus->setPresent(true);
    const Ms plugged = now();
    run(2s);
    ASSERT_EQ(backAt.size(), 1u);
    EXPECT_LE(backAt[0] - plugged, Ms(CameraRecovery::kLookEveryMs + 25));
    EXPECT_EQ(count("open"), 1);
    EXPECT_GT(count("frame"), 30);
}

TEST_F(CameraRecoveryTest, ARefusedReopeningIsTriedAgainAtTheNextLook) {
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
}

TEST_F(CameraRecoveryTest, ACameraLostAgainAfterItsReturnIsNoticedAgain) {
    for (int drop = 0; drop < 3; ++drop) {
        bus->disconnect();
        run(3s);
    }
    EXPECT_EQ(lostAt.size(), 3u);
    EXPECT_EQ(backAt.size(), 3u);
    EXPECT_EQ(recovery.recoveries(), 3);
    EXPECT_FALSE(recovery.cameraAway());
}

TEST_F(CameraRecoveryTest, AGoodReadWhileAwayEndsTheLossWithoutARestart) {
    CameraRecovery bare(clock, *this);
    bare.frameRead(false);
    clock.sleep(1001);
    bare.frameRead(false);
    ASSERT_TRUE(bare.cameraAway());
    bare.frameRead(true);
    EXPECT_FALSE(bare.cameraAway());
    EXPECT_EQ(backAt.size(), 1u);
    EXPECT_EQ(bare.recoveries(), 0);
    EXPECT_TRUE(restartedAt.empty());
}

}  // namespace
}  // namespace korvane::preview
