// The head's actuator on a scripted uvcvideo camera: whether the camera moved (not whether a
// write happened) for single steps, go-tos, held arrows and click-to-aim after them, failed
// writes, and the exposure switched to manual when the camera lets it.

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"
#include "sim/request_log.h"
#include "uvc/kernel_video_device.h"
#include "uvc/recorded_video_device.h"
#include "uvc/tests/fake_uvc_kernel.h"
#include "uvc/v4l2_head.h"

namespace korvane::uvc {
namespace {

using test::FakeUvcKernel;

// Pan: -612000..612000 arc seconds over the head's -2400..2400, 255 a head unit; a camera step
// of 3600 is 14.1 head units, more than the head's single step of 10.
constexpr double kPerHead = 612000.0 / 2400.0;

class HeadOnDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        device = KernelVideoDevice::open("/dev/video0", error, kernel);
        ASSERT_NE(device, nullptr) << error;
        log = std::make_unique<sim::RequestLog>(clock);
        head = std::make_unique<V4l2Head>(*device, clock, log.get());
    }

    // A command, then `ms` of time in ticks of 10 ms (both clocks), the head polled.
    void send(std::uint16_t code, std::int16_t a = 0, std::int16_t b = 0, int ms = 0) {
        auto ua = static_cast<std::uint16_t>(a);
        auto ub = static_cast<std::uint16_t>(b);
        head->command(code, ua, ub);
        lastA = static_cast<std::int16_t>(ua);
        lastB = static_cast<std::int16_t>(ub);
        wait(ms);
    }
    void wait(int ms) {
        for (int t = 0; t < ms; t += 10) {
            clock.sleep(10);
            kernel.advance(10000);
            head->poll();
        }
    }

    FakeUvcKernel kernel;
    platform::VirtualClock clock;
    std::unique_ptr<KernelVideoDevice> device;
    std::unique_ptr<sim::RequestLog> log;
    std::unique_ptr<V4l2Head> head;
    std::int16_t lastA = 0, lastB = 0;
};

TEST_F(HeadOnDriver, ASingleStepMovesTheCameraEachWay) {
    const struct {
        std::uint16_t code;
        std::int32_t pan, tilt;
    } rows[] = {{163, 3600, 0}, {164, -3600, 0}, {161, 0, 3600}, {162, 0, -3600}};
    for (const auto& r : rows) {
        const std::int32_t pan = kernel.pan();
        const std::int32_t tilt = kernel.tilt();
        send(r.code, 0, 0, 2500);
        EXPECT_EQ(kernel.pan() - pan, r.pan) << r.code;
        EXPECT_EQ(kernel.tilt() - tilt, r.tilt) << r.code;
    }
}

TEST_F(HeadOnDriver, FortySingleStepsGoAsFarAsFortyOfTheHeadsSteps) {
    for (int i = 0; i < 40; ++i) {
        send(163, 0, 0, 100);
        send(65, 0, 0, 200);
    }
    wait(500);
    const double want = 40 * 10 * kPerHead;
    EXPECT_LE(std::abs(kernel.pan() - want), 3600 / 2 + 1) << kernel.pan();
    EXPECT_EQ(kernel.pan() % 3600, 0);
}

TEST_F(HeadOnDriver, GoToMovesPanAndTiltInOneRequest) {
    send(160, 1205, -600, 500);
    EXPECT_EQ(kernel.pan(), 306000);  // 307275 on the nearest step
    EXPECT_EQ(kernel.tilt(), -306000);
    EXPECT_EQ(kernel.batchWrites, 1);
    EXPECT_EQ(kernel.singleWrites, 0);
    send(156);
    EXPECT_EQ(lastA, 1200);  // where the camera is, on its step
    EXPECT_EQ(lastB, -600);
}

TEST_F(HeadOnDriver, ClickToAimAfterAHeldArrowStartsWhereTheCameraIs) {
    send(64, 0, 0, 1000);  // right, medium: about 400 head units
    send(65, 0, 0, 2500);
    const std::int32_t afterRun = kernel.pan();
    EXPECT_GT(afterRun, 300 * kPerHead);
    send(159, 100, 0, 500);  // 100 further right
    EXPECT_NEAR(kernel.pan(), afterRun + 100 * kPerHead, 3600);
    // And a single step goes on from there, not back to where an older position was kept.
    const std::int32_t beforeStep = kernel.pan();
    send(163, 0, 0, 500);
    EXPECT_EQ(kernel.pan(), beforeStep + 3600);
}

TEST_F(HeadOnDriver, AFailedWriteLeavesThePositionWhereTheCameraIs) {
    kernel.writeErrno = EBUSY;
    kernel.writeFailures = 1;
    send(160, 1000, 0, 500);
    EXPECT_EQ(kernel.pan(), 0);
    send(156);
    EXPECT_EQ(lastA, 0);
    send(163, 0, 0, 500);  // steps on from where the camera is, not from 1000
    EXPECT_EQ(kernel.pan(), 3600);
    ASSERT_FALSE(log->entries().empty());
    EXPECT_FALSE(log->entries().front().ok.value_or(true));
}

TEST_F(HeadOnDriver, ARefusedSwitchToManualExposureIsTriedAgain) {
    kernel.writeErrno = EBUSY;
    kernel.writeFailures = 1;
    send(6);  // brighter: the switch to manual is refused, the exposure time too (inactive)
    EXPECT_NE(kernel.control(V4L2_CID_EXPOSURE_AUTO), 1);
    send(6);
    EXPECT_EQ(kernel.control(V4L2_CID_EXPOSURE_AUTO), 1);
    EXPECT_GT(kernel.control(V4L2_CID_EXPOSURE_ABSOLUTE), 250);
}

TEST_F(HeadOnDriver, StopAllEndsASpeedRunAndTheClosedDeviceStopsIt) {
    // The recorded speed camera: pan by speed only.
    std::string error;
    auto camera =
        RecordedVideoDevice::load(std::string(KORVANE_UVC_RECORDINGS) + "/speed_ptz.json", error);
    ASSERT_NE(camera, nullptr) << error;
    sim::RequestLog speedLog(clock);
    V4l2Head speedHead(*camera, clock, &speedLog);
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    speedHead.command(76, a, b);
    speedHead.closed();
    ASSERT_FALSE(speedLog.entries().empty());
    EXPECT_EQ(speedLog.entries().back().value, 0);
    EXPECT_NE(speedLog.entries().back().extra.find("pan_speed"), std::string::npos);
}

}  // namespace
}  // namespace korvane::uvc
