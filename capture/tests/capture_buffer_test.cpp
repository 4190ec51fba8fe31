// The capture buffer and its frame read, made by the preview loop's first tick, against the
// in-process simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/camera_properties.h"
#include "camera/tests/link_fixture.h"
#include "camera/tests/recording_link.h"
#include "capture/capture_buffer.h"
#include "decode/pixel_convert.h"
#include "platform/notice.h"
#include "preview/preview_loop.h"
#include "preview/tests/preview_fakes.h"
#include "preview/tests/preview_loop_fixture.h"
#include "preview/tests/refusing_memory.h"
#include "settings/settings_store.h"
#include "sim/scene.h"

namespace korvane::capture {
namespace {

using Strings = std::vector<std::string>;

// The preview loop and the capture buffer over one camera link, as the station has them.
class CaptureBufferTest : public preview::PreviewLoopFixture {
  protected:
    void SetUp() override {
        PreviewLoopFixture::SetUp();
        loop.setCaptureBufferMaker(&buffer);
    }

    CaptureBuffer buffer{settings, notice, memory};
};

TEST_F(CaptureBufferTest, TheFirstTickMakesTheBufferFromTheDpiAndReadsNothing) {
    settings.m_HorizontalDpi = 120;
    settings.m_VerticalDpi = 72;
    EXPECT_EQ(buffer.bits(), nullptr);
    loop.ScheduleFirstTick();
    loop.PreviewTick();
    ASSERT_NE(buffer.bits(), nullptr);
    EXPECT_EQ(buffer.bitmapInfo(), preview::CaptureFrameHeader(120, 72));
    EXPECT_EQ(buffer.bitmapInfo().xPelsPerMeter, 4728);
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(notice.entries.empty());
    // The frame the still processing takes is the buffer.
    const CaptureFrame frame = buffer.captureFrame();
    EXPECT_EQ(frame.bits, buffer.bits());
    EXPECT_EQ(frame.bytes, buffer.buffer().byteCount());
    EXPECT_EQ(frame.header.width, 640);
    EXPECT_EQ(frame.header.height, 480);
    EXPECT_EQ(frame.header.xPelsPerMeter, 4728);
}

TEST_F(CaptureBufferTest, ReadCaptureFrameFillsTheCaptureBuffer) {
    runFirstTick();
    ASSERT_NE(buffer.bits(), nullptr);
    EXPECT_EQ(buffer.ReadCaptureFrame(), 0);
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(frames()[0].asked, 921600u);
    const auto expected = lastFramePicture();
    EXPECT_LT(meanAbsDiff(buffer.bits(), expected.data(), camera::kLiveFrameBytes), 4.0);
    EXPECT_EQ(picture.bits()[0], 0);  // the display buffer is not touched

    device->faults().readsFail = true;
    EXPECT_EQ(buffer.ReadCaptureFrame(), 1);
}

// The loop and the buffer go only through the link they were given: streaming on and off, and
// reads that fail there keep the picture the buffer had and never reach the camera.
TEST_F(CaptureBufferTest, EveryRequestGoesThroughTheLinkItWasGiven) {
    korvane::testing::RecordingLink link;
    preview::PreviewLoop given{timer, windows, picture, settings, notice, memory, link};
    CaptureBuffer givenBuffer{settings, notice, memory, link};
    given.setCaptureBufferMaker(&givenBuffer);
    given.ScheduleFirstTick();
    given.PreviewTick();
    given.StartPreview();
    link.readsFail = true;
    given.PreviewTick();
    given.StopPreview();
    EXPECT_EQ(link.calls, (Strings{"set 8 1", "frame", "set 8 0"}));
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(streamingWrites(), (std::vector<std::int64_t>{1, 0}));
    ASSERT_NE(picture.bits(), nullptr);
    EXPECT_TRUE(std::all_of(picture.bits(), picture.bits() + camera::kLivePictureBytes,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(givenBuffer.ReadCaptureFrame(), camera::kFailed);
    EXPECT_EQ(link.count("frame"), 2);
    EXPECT_TRUE(frames().empty());
}

TEST_F(CaptureBufferTest, BuffersThatCannotBeMadeAreNeverWrittenThrough) {
    memory.refuse = true;
    runFirstTick();
    EXPECT_EQ(picture.bits(), nullptr);
    EXPECT_EQ(buffer.bits(), nullptr);
    using Kind = platform::RecordingNotice::Entry::Kind;
    ASSERT_EQ(notice.entries.size(), 2u);
    EXPECT_EQ(notice.entries[0].kind, Kind::MessageBox);
    EXPECT_EQ(notice.entries[0].text, preview::PreviewLoop::kDisplayBufferFailedText);
    EXPECT_EQ(notice.entries[0].caption, "Korvane");
    EXPECT_EQ(notice.entries[1].kind, Kind::MessageBox);
    EXPECT_EQ(notice.entries[1].text, CaptureBuffer::kCaptureBufferFailedText);
    EXPECT_EQ(notice.entries[1].caption, "Korvane");

    // Ticks go on without reading, and the operator is not told again.
    loop.PreviewTick();
    loop.PreviewTick();
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(timer.running);
    EXPECT_EQ(timer.period, preview::kTickMs);
    EXPECT_EQ(buffer.ReadCaptureFrame(), 1);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(notice.entries.size(), 2u);

    // Once memory is there again, the buffers are made and frames flow.
    memory.refuse = false;
    loop.PreviewTick();
    ASSERT_NE(picture.bits(), nullptr);
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(buffer.ReadCaptureFrame(), 0);
    ASSERT_NE(buffer.bits(), nullptr);
    EXPECT_EQ(frames().size(), 2u);
    EXPECT_EQ(buffer.bitmapInfo(), preview::CaptureFrameHeader(96, 96));
    EXPECT_EQ(notice.entries.size(), 2u);
}

}  // namespace
}  // namespace korvane::capture
