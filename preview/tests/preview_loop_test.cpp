// The preview loop against the in-process simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera/tests/link_fixture.h"
#include "camera/tests/recording_link.h"
#include "decode/pixel_convert.h"
#include "platform/notice.h"
#include "preview/preview_loop.h"
#include "preview/tests/preview_fakes.h"
#include "preview/tests/preview_loop_fixture.h"
#include "preview/tests/refusing_memory.h"
#include "settings/settings_store.h"
#include "sim/scene.h"

namespace korvane::preview {
namespace {

using Strings = std::vector<std::string>;

// Notes each time it is asked to make the capture buffer, and whether the display buffer was
// there by then.
class RecordingCaptureMaker final : public CaptureBufferMaker {
  public:
    explicit RecordingCaptureMaker(DisplayPicture& picture) : picture_(picture) {}
    int CreateCaptureBuffer() override {
        ++calls;
        displayBufferFirst = picture_.bits() != nullptr;
        return 1;
    }

    int calls = 0;
    bool displayBufferFirst = false;

  private:
    DisplayPicture& picture_;
};

using PreviewLoopTest = PreviewLoopFixture;

TEST_F(PreviewLoopTest, FirstTickBuildsTheWindowAndBuffersAndReadsNothing) {
    RecordingCaptureMaker maker{picture};
    loop.setCaptureBufferMaker(&maker);
    loop.ScheduleFirstTick();
    EXPECT_EQ(timer.events, (Strings{"start 20"}));
    EXPECT_TRUE(loop.firstTickPending());

    loop.PreviewTick();
    EXPECT_EQ(timer.events, (Strings{"start 20", "stop", "start 25"}));
    ASSERT_EQ(windows.sizes.size(), 1u);
    EXPECT_EQ(windows.sizes[0], (geometry::Size{640, 480}));
    EXPECT_EQ(windows.pictures[0], &picture);
    EXPECT_EQ(windows.sources[0], &loop);
    EXPECT_EQ(loop.displayWindow(), windows.last());
    EXPECT_NE(picture.bits(), nullptr);
    EXPECT_EQ(picture.m_BitmapInfo, DisplayFrameHeader());
    // The capture buffer is made once, after the display buffer.
    EXPECT_EQ(maker.calls, 1);
    EXPECT_TRUE(maker.displayBufferFirst);
    EXPECT_FALSE(loop.firstTickPending());
    // No frame yet, nothing to paint.
    EXPECT_TRUE(frames().empty());
    EXPECT_FALSE(loop.previewOn());
    EXPECT_EQ(windows.last()->invalidations, 0);
    EXPECT_TRUE(notice.entries.empty());
}

TEST_F(PreviewLoopTest, TurnedStationGetsATallWindow) {
    settings.m_RotationAngle = settings::Orientation::fromCode(2);
    runFirstTick();
    ASSERT_EQ(windows.sizes.size(), 1u);
    EXPECT_EQ(windows.sizes[0], (geometry::Size{480, 600}));
}

TEST_F(PreviewLoopTest, LaterTicksReadAFrameIntoTheDisplayBufferAndRepaint) {
    runFirstTick();
    for (int tick = 1; tick <= 3; ++tick) {
        SCOPED_TRACE(tick);
        loop.PreviewTick();
        EXPECT_EQ(timer.events, (Strings{"stop", "start 25"}));
        timer.events.clear();
        const auto read = frames();
        ASSERT_EQ(read.size(), static_cast<std::size_t>(tick));
        EXPECT_EQ(read.back().asked, 921600u);
        EXPECT_EQ(read.back().ok, true);
        EXPECT_TRUE(loop.previewOn());
        EXPECT_EQ(windows.last()->invalidations, tick);
    }
    // The picture holds the last frame as the camera saw it: its 24-bit frame, rows bottom-up,
    // is close to the simulator's own picture (JPEG at quality 75; an upside-down or stale
    // picture is far off).
    const auto expected = lastFramePicture();
    const FrameBuffer* live = picture.liveFrame();
    ASSERT_NE(live, nullptr);
    EXPECT_LT(meanAbsDiff(live->bits(), expected.data(), camera::kLiveFrameBytes), 4.0);
    EXPECT_EQ(windows.sizes.size(), 1u);  // the window is made once
}

// A frame read with a turned orientation is made turned: the live picture a reader asks for is
// turned, so the display paints it without turning it, and the 24-bit frame made from it is the
// upright frame the camera saw.
TEST_F(PreviewLoopTest, ATurnedOrientationReadsTheFrameTurned) {
    for (const auto orientation :
         {settings::Orientation::clockwise(), settings::Orientation::counterClockwise()}) {
        settings.m_RotationAngle = orientation;
        runFirstTick();
        loop.PreviewTick();
        const auto expected = lastFramePicture();
        const FrameBuffer* live = picture.liveFrame();
        ASSERT_NE(live, nullptr);
        EXPECT_LT(meanAbsDiff(live->bits(), expected.data(), camera::kLiveFrameBytes), 4.0);
        EXPECT_EQ(picture.m_Picture.turn(), pictureTurn(orientation));
        EXPECT_EQ(picture.m_Picture.width(), 480);
        EXPECT_EQ(picture.m_Picture.height(), 640);
    }
    // Unknown: read upright, and nothing is painted.
    settings.m_RotationAngle = settings::Orientation::fromCode(3);
    loop.PreviewTick();
    ASSERT_NE(picture.bits(), nullptr);
    EXPECT_EQ(picture.m_Picture.turn(), PictureTurn::kUpright);
}

TEST_F(PreviewLoopTest, AFailedReadKeepsThePreviousPicture) {
    runFirstTick();
    loop.PreviewTick();
    const std::vector<std::uint8_t> before(picture.bits(),
                                           picture.bits() + camera::kLivePictureBytes);
    device->faults().readsFail = true;
    loop.PreviewTick();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), picture.bits()));
    EXPECT_EQ(timer.events, (Strings{"stop", "start 25", "stop", "start 25"}));
    EXPECT_TRUE(loop.previewOn());
    EXPECT_EQ(windows.last()->invalidations, 2);
    EXPECT_TRUE(notice.entries.empty());  // read failures are silent
}

TEST_F(PreviewLoopTest, StopPreviewStopsTimerStreamingAndPainting) {
    runFirstTick();
    loop.PreviewTick();
    timer.events.clear();
    log->clear();
    EXPECT_EQ(loop.StopPreview(), 1);
    EXPECT_EQ(timer.events, (Strings{"stop"}));
    EXPECT_FALSE(timer.running);
    EXPECT_FALSE(loop.previewOn());
    EXPECT_FALSE(device->streaming());
    EXPECT_EQ(streamingWrites(), (std::vector<std::int64_t>{0}));
    // What the window reads when it paints: preview off, so nothing is drawn.
    EXPECT_FALSE(picture.planPaint(loop.previewOn(), loop.cropRect(), loop.orientation()).draw);
    EXPECT_TRUE(frames().empty());
}

TEST_F(PreviewLoopTest, StartPreviewRestartsTimerAndStreamingOnly) {
    runFirstTick();
    loop.PreviewTick();
    timer.events.clear();
    log->clear();
    const int invalidations = windows.last()->invalidations;

    // While running: the timer restarts, streaming on is sent again, nothing else happens.
    EXPECT_EQ(loop.StartPreview(), 1);
    EXPECT_EQ(timer.events, (Strings{"start 25"}));
    EXPECT_TRUE(loop.previewOn());
    EXPECT_EQ(streamingWrites(), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(windows.sizes.size(), 1u);
    EXPECT_EQ(windows.last()->invalidations, invalidations);

    // After a stop: streaming resumes and the next tick shows a frame again.
    loop.StopPreview();
    EXPECT_EQ(loop.StartPreview(), 1);
    EXPECT_TRUE(device->streaming());
    loop.PreviewTick();
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(windows.last()->invalidations, invalidations + 1);
}

TEST_F(PreviewLoopTest, CropRectangleComesFromTheSettings) {
    settings.m_CropLeft = 128;
    settings.m_CropTop = 3;
    settings.m_CropWidth = 384;
    settings.m_CropHeight = 474;
    const CropRect crop = loop.cropRect();
    EXPECT_EQ(crop.left, 128);
    EXPECT_EQ(crop.top, 3);
    EXPECT_EQ(crop.width, 384);
    EXPECT_EQ(crop.height, 474);
}

// The loop goes only through the link it was given: streaming on and off, and a tick's read
// that fails there keeps the picture the buffer had and never reaches the camera.
TEST_F(PreviewLoopTest, EveryRequestGoesThroughTheLinkItWasGiven) {
    korvane::testing::RecordingLink link;
    PreviewLoop given{timer, windows, picture, settings, notice, memory, link};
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
}

TEST_F(PreviewLoopTest, BuffersThatCannotBeMadeAreNeverWrittenThrough) {
    memory.refuse = true;
    runFirstTick();
    EXPECT_EQ(picture.bits(), nullptr);
    using Kind = platform::RecordingNotice::Entry::Kind;
    ASSERT_EQ(notice.entries.size(), 1u);
    EXPECT_EQ(notice.entries[0].kind, Kind::MessageBox);
    EXPECT_EQ(notice.entries[0].text, PreviewLoop::kDisplayBufferFailedText);
    EXPECT_EQ(notice.entries[0].caption, "Korvane");

    // Ticks go on without reading, and the operator is not told again.
    loop.PreviewTick();
    loop.PreviewTick();
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(timer.running);
    EXPECT_EQ(timer.period, kTickMs);
    EXPECT_EQ(notice.entries.size(), 1u);

    // Once memory is there again, the buffer is made and frames flow.
    memory.refuse = false;
    loop.PreviewTick();
    ASSERT_NE(picture.bits(), nullptr);
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(notice.entries.size(), 1u);
}

TEST_F(PreviewLoopTest, AWindowThatCouldNotBeMadeDoesNotStopThePreview) {
    windows.fail = true;
    runFirstTick();
    EXPECT_EQ(loop.displayWindow(), nullptr);
    loop.PreviewTick();
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_TRUE(timer.running);
}

}  // namespace
}  // namespace korvane::preview
