// The kernel form of the seam on a scripted uvcvideo camera: stream life, damaged and stale
// frames, failures and unplugging, the frame rate, the control listing and refused writes.

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include "uvc/kernel_video_device.h"
#include "uvc/tests/fake_uvc_kernel.h"

namespace korvane::uvc {
namespace {

using test::FakeUvcKernel;

// Runs KernelVideoDevice against a scripted kernel that the test holds in its hand. A test sets
// the script, opens the device on it, and then checks both sides: what the device returns and
// counts, and what the fake saw, such as stream starts, freed buffers and batch writes. Time is
// the fake's own and moves with advance(), so pauses and deadlines are exact. The table tests
// build a fresh fake for each row instead of using the fixture's. The last test needs no device
// and checks the unpacking of capabilities alone.
class KernelOnFake : public ::testing::Test {
  protected:
    void SetUp() override {
        // Frame n's bytes all hold n (mod 256): which frame a read got is seen in its bytes.
        kernel.frames = [](std::uint64_t n) {
            FakeUvcKernel::FrameScript f;
            f.bytes.assign(1000, static_cast<std::uint8_t>(n));
            return f;
        };
    }

    // An ASSERT macro cannot stand in a function that returns a value, so a failed open is noted
    // with EXPECT and the null goes back to the caller.
    std::unique_ptr<KernelVideoDevice> openCamera() {
        std::string error;
        auto d = KernelVideoDevice::open("/dev/video0", error, kernel);
        EXPECT_NE(d, nullptr) << error;
        return d;
    }

    // The number of the frame a read delivered.
    static int number(const Frame& f) { return f.bytes.empty() ? -1 : f.bytes[0]; }

    // Outlives the device, which is a local of the test body. Tests change its fields after the
    // open, and the device meets the change at its next call.
    FakeUvcKernel kernel;
};

TEST_F(KernelOnFake, StreamsOnlyBetweenStartAndStopAndFreesItsBuffers) {
    auto d = openCamera();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->busInfo(), "usb-0000:00:14.0-2");
    ASSERT_TRUE(d->startStream(kFourccMjpeg, 640, 480)) << d->lastError();
    EXPECT_TRUE(kernel.streaming());
    Frame f;
    ASSERT_TRUE(d->readFrame(f)) << d->lastError();
    EXPECT_EQ(f.bytes.size(), 1000u);
    EXPECT_EQ(f.width, 640);
    d->stopStream();
    EXPECT_FALSE(kernel.streaming());
    EXPECT_EQ(kernel.streamOffs, 1);
    EXPECT_EQ(kernel.freedBuffers, 1);
    // A read after the stop fails; it does not start the stream again by itself.
    EXPECT_FALSE(d->readFrame(f));
}

TEST_F(KernelOnFake, DamagedAndEmptyFramesAreSkipped) {
    const struct {
        const char* what;
        bool error;
        bool empty;
    } rows[] = {{"flagged ERROR", true, false},
                {"bytesused 0", false, true},
                {"flagged ERROR and empty", true, true}};
    for (const auto& r : rows) {
        // A new fake for each row starts the frame numbers and the counts from 0 again. It is
        // declared before the device and so outlives it.
        FakeUvcKernel k;
        // Frames 0 to 2 are damaged; 3 is good.
        k.frames = [&r](std::uint64_t n) {
            FakeUvcKernel::FrameScript f;
            const bool bad = n < 3;
            f.error = bad && r.error;
            // A frame flagged ERROR but not empty keeps its 500 bytes, so in that row the flag is
            // the one sign of damage.
            if (!(bad && r.empty)) {
                f.bytes.assign(500, static_cast<std::uint8_t>(n));
            }
            return f;
        };
        std::string error;
        auto d = KernelVideoDevice::open("/dev/video0", error, k);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->startStream(kFourccMjpeg, 640, 480));
        Frame f;
        ASSERT_TRUE(d->readFrame(f)) << r.what << ": " << d->lastError();
        EXPECT_EQ(number(f), 3) << r.what;
        // Each skipped frame counts once, even in the last row where it is both flagged and empty:
        // 3, not 6.
        EXPECT_EQ(d->damagedFrames(), 3u) << r.what;
    }
}

TEST_F(KernelOnFake, AfterAPauseTheFirstFrameIsNewerThanTheRead) {
    auto d = openCamera();
    ASSERT_TRUE(d->startStream(kFourccMjpeg, 640, 480));
    Frame f;
    ASSERT_TRUE(d->readFrame(f));
    // Nobody reads for a second: every buffer fills with a frame of that second, then the
    // camera has none left to fill.
    kernel.advance(1000000);
    // Proves the pause was long enough: the camera had frames and no free buffer for them.
    EXPECT_GT(kernel.framesDropped, 0u);
    // Frames are numbered from 0, so those sent so far are 0 to sentBefore - 1, and a frame
    // numbered sentBefore or higher was made after this point.
    const std::uint64_t sentBefore = kernel.framesSent;
    ASSERT_TRUE(d->readFrame(f)) << d->lastError();
    // The bytes hold the number mod 256, so the bound is reduced the same way. The comparison
    // holds while the count stays clear of the wrap at 256.
    EXPECT_GE(number(f), static_cast<int>(sentBefore % 256));
    EXPECT_GE(d->staleFrames(), 4u);
}

TEST_F(KernelOnFake, AFailedStreamIsRestartedWithinTheRead) {
    auto d = openCamera();
    ASSERT_TRUE(d->startStream(kFourccMjpeg, 640, 480));
    kernel.dqbufFailures = 1;  // EIO, as after a USB transfer error
    Frame f;
    ASSERT_TRUE(d->readFrame(f)) << d->lastError();
    EXPECT_EQ(d->restarts(), 1u);
    // One start by startStream and one by the restart inside readFrame.
    EXPECT_EQ(kernel.streamOns, 2);
}

TEST_F(KernelOnFake, AStalledStreamFailsOneReadAndIsRestartedForTheNext) {
    auto d = openCamera();
    ASSERT_TRUE(d->startStream(kFourccMjpeg, 640, 480));
    Frame f;
    ASSERT_TRUE(d->readFrame(f));
    // Frame 0 and all after it, so whatever number the stream has reached, nothing more arrives.
    kernel.stallFromFrame = 0;
    const std::int64_t before = kernel.nowUs();
    EXPECT_FALSE(d->readFrame(f));
    EXPECT_NE(d->lastError().find("no frame within"), std::string::npos) << d->lastError();
    // Measured on the fake's clock: the deadline turned from milliseconds into microseconds, plus
    // 1 ms of slack. The restart falls within this time too.
    EXPECT_LE(kernel.nowUs() - before, KernelVideoDevice::kReadDeadlineMs * 1000 + 1000);
    // The restart is done before the failed read returns, which is why the next read can succeed
    // at once.
    EXPECT_EQ(d->restarts(), 1u);
    ASSERT_TRUE(d->readFrame(f)) << d->lastError();
}

TEST_F(KernelOnFake, BuffersThatCannotBeQueuedAgainDoNotStarveTheStream) {
    auto d = openCamera();
    ASSERT_TRUE(d->startStream(kFourccMjpeg, 640, 480));
    kernel.qbufFailures = 4;  // every buffer is lost in turn
    Frame f;
    // Twice as many reads as failures, so the later ones show that the stream keeps running after
    // the last buffer was lost.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(d->readFrame(f)) << "read " << i << ": " << d->lastError();
    }
    // One restart brings the whole set back; a restart for each lost buffer would give 4.
    EXPECT_EQ(d->restarts(), 1u);
}

TEST_F(KernelOnFake, AStartThatFailsGivesItsBuffersBack) {
    auto d = openCamera();
    // The buffers have been requested from the driver by then, so the failed start has something
    // to give back.
    kernel.mmapFails = true;  // at the first buffer
    EXPECT_FALSE(d->startStream(kFourccMjpeg, 640, 480));
    EXPECT_NE(d->lastError().find("mmap"), std::string::npos) << d->lastError();
    EXPECT_EQ(kernel.freedBuffers, 1) << "the buffers requested were not freed";
    kernel.mmapFails = false;
    // The same device object can start once the cause is gone; the failed attempt leaves nothing
    // behind that blocks it.
    ASSERT_TRUE(d->startStream(kFourccMjpeg, 640, 480)) << d->lastError();
}

TEST_F(KernelOnFake, AnUnpluggedCameraIsLetGoAtOnce) {
    auto d = openCamera();
    ASSERT_TRUE(d->startStream(kFourccMjpeg, 640, 480));
    Frame f;
    ASSERT_TRUE(d->readFrame(f));
    kernel.plugged = false;
    EXPECT_FALSE(d->readFrame(f));
    EXPECT_FALSE(d->present());
    // Closed by the failed read itself, while the device object still exists.
    EXPECT_FALSE(kernel.open()) << "the descriptor of an unplugged camera stays open";
    kernel.plugged = true;
    // Plugging the camera back in does not revive this object: reads and controls go on failing.
    EXPECT_FALSE(d->readFrame(f));
    std::int32_t v = 0;
    EXPECT_FALSE(d->getControl(V4L2_CID_BRIGHTNESS, v));
}

TEST_F(KernelOnFake, TheFrameRateIsAskedForAndTheCamerasOwnAnnounced) {
    // Each row expects the highest listed rate that is not above 30. With 60 and 24 that is 24,
    // though 60 is listed first.
    const struct {
        std::vector<int> rates;
        double fps;
    } rows[] = {{{30, 15}, 30.0}, {{25, 15}, 25.0}, {{60, 24}, 24.0}, {{15, 10}, 15.0}};
    for (const auto& r : rows) {
        FakeUvcKernel k;
        k.rates = r.rates;
        std::string error;
        auto d = KernelVideoDevice::open("/dev/video0", error, k);
        ASSERT_NE(d, nullptr);
        // The rate is settled together with the mode, so it can be read without starting a stream.
        ASSERT_TRUE(d->setMode(kFourccMjpeg, 640, 480));
        EXPECT_DOUBLE_EQ(d->frameRate(), r.fps);
    }
}

TEST_F(KernelOnFake, TheListingGoesOnPastAControlTheCameraDoesNotAnswer) {
    kernel.brokenQueryId = V4L2_CID_EXPOSURE_AUTO;
    auto d = openCamera();
    std::vector<std::uint32_t> ids;
    for (const ControlInfo& c : d->controls()) {
        ids.push_back(c.id);
    }
    // In rising id order, as the driver lists them. The broken control would come right after
    // brightness, so a listing that stopped there would hold one entry. Comparing whole vectors
    // also catches repeats.
    const std::vector<std::uint32_t> expected = {V4L2_CID_BRIGHTNESS, V4L2_CID_EXPOSURE_ABSOLUTE,
                                                 V4L2_CID_PAN_ABSOLUTE, V4L2_CID_TILT_ABSOLUTE,
                                                 V4L2_CID_ZOOM_ABSOLUTE};
    EXPECT_EQ(ids, expected);
}

TEST_F(KernelOnFake, RefusedWritesFailWithTheirReason) {
    auto d = openCamera();
    bool inactiveListed = false;
    for (const ControlInfo& c : d->controls()) {
        // An inactive control stays in the listing with its flag set, so a user of the list can
        // tell why a write would be refused.
        inactiveListed |= c.id == V4L2_CID_EXPOSURE_ABSOLUTE && c.inactive;
    }
    EXPECT_TRUE(inactiveListed);
    // The exposure time while the exposure is automatic: refused as the driver refuses it.
    EXPECT_FALSE(d->setControl(V4L2_CID_EXPOSURE_ABSOLUTE, 100));
    EXPECT_NE(d->lastError().find("Permission denied"), std::string::npos) << d->lastError();
    // One write fails with EBUSY. The same write repeated below goes through, so a refusal leaves
    // no lasting state.
    kernel.writeErrno = EBUSY;
    kernel.writeFailures = 1;
    EXPECT_FALSE(d->setControl(V4L2_CID_BRIGHTNESS, 10));
    EXPECT_NE(d->lastError().find("busy"), std::string::npos) << d->lastError();
    EXPECT_TRUE(d->setControl(V4L2_CID_BRIGHTNESS, 10));
    // A value is applied on the control's step, and said so.
    ControlValue v{V4L2_CID_PAN_ABSOLUTE, 2000};
    ASSERT_TRUE(d->setControls(std::span<ControlValue>(&v, 1)));
    // The applied value is written back into the caller's element. 2000 is 1600 away from 3600 and
    // 2000 away from 0, so it goes up.
    EXPECT_EQ(v.value, 3600);
}

TEST_F(KernelOnFake, PanAndTiltWrittenApartUndoEachOtherTogetherTheyMove) {
    // What the driver does with the shared control: the second write fills the other axis from
    // where the head is now, still at its old place.
    auto d = openCamera();
    ASSERT_TRUE(d->setControl(V4L2_CID_PAN_ABSOLUTE, 36000));
    ASSERT_TRUE(d->setControl(V4L2_CID_TILT_ABSOLUTE, 18000));
    kernel.advance(1000000);
    // The tilt write came before the head had moved, so it filled pan with the current 0 and
    // cancelled the 36000.
    EXPECT_EQ(kernel.pan(), 0);
    EXPECT_EQ(kernel.tilt(), 18000);
    std::vector<ControlValue> both = {{V4L2_CID_PAN_ABSOLUTE, 36000},
                                      {V4L2_CID_TILT_ABSOLUTE, -18000}};
    ASSERT_TRUE(d->setControls(both));
    kernel.advance(1000000);
    EXPECT_EQ(kernel.pan(), 36000);
    EXPECT_EQ(kernel.tilt(), -18000);
    // Both axes went to the driver in a single call, so neither had to be filled in from the
    // head's position.
    EXPECT_EQ(kernel.batchWrites, 1);
}

TEST(KernelNames, AMetadataNodeIsNamedAsSuch) {
    v4l2_capability cap{};
    cap.capabilities = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    // With V4L2_CAP_DEVICE_CAPS set, this field describes the opened node itself, and the result
    // is taken from it.
    cap.device_caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    const v4l2::Capabilities c = v4l2::unpackCapabilities(cap);
    EXPECT_FALSE(c.capture);
    EXPECT_TRUE(c.metadata);
}

}  // namespace
}  // namespace korvane::uvc
