// The preview loop against the in-process simulated camera, with a recording timer and window
// maker: the fixture of the preview loop's tests and of the capture buffer's.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "camera/camera_properties.h"
#include "camera/tests/link_fixture.h"
#include "decode/pixel_convert.h"
#include "platform/notice.h"
#include "preview/preview_loop.h"
#include "preview/tests/preview_fakes.h"
#include "preview/tests/refusing_memory.h"
#include "settings/settings_store.h"
#include "sim/scene.h"

namespace korvane::preview {

// The preview loop against the in-process simulated camera, streaming the station's 640 × 480
// compressed picture (format 2, quality 75), with a recording timer and window maker.
class PreviewLoopFixture : public korvane::testing::LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        openCamera();
        ASSERT_EQ(Set_CameraProperty(10, 75, 4), 0);
        startStream(2, true);
        log->clear();
    }

    // Frames the device delivered since the log was last cleared.
    std::vector<sim::LogEntry> frames() const { return entries("frame"); }

    // Writes of the streaming register (6) since the log was last cleared.
    std::vector<std::int64_t> streamingWrites() const {
        std::vector<std::int64_t> out;
        for (const auto& e : entries("write")) {
            if (e.reg == 6u) {
                out.push_back(e.value.value_or(-1));
            }
        }
        return out;
    }

    // The simulator's picture of the last frame delivered, as 24-bit bottom-up rows.
    std::vector<std::uint8_t> lastFramePicture() {
        std::vector<std::uint8_t> yuy2(std::size_t{640} * 480 * 2);
        sim::View view = device->view();
        view.frameNumber = static_cast<std::uint32_t>(device->lastFrameNumber().value_or(0));
        EXPECT_TRUE(sim::renderSceneYuy2(yuy2, 640, 480, view, device->toneCurve()));
        std::vector<std::uint8_t> bgr(camera::kLiveFrameBytes);
        Convert_Yuy2ToBgr24(bgr.data(), 640, 480, yuy2.data());
        return bgr;
    }

    static double meanAbsDiff(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += std::abs(int(a[i]) - int(b[i]));
        }
        return sum / static_cast<double>(n);
    }

    // Start-up's last step and the set-up tick.
    void runFirstTick() {
        loop.ScheduleFirstTick();
        loop.PreviewTick();
        timer.events.clear();
    }

    settings::SettingsRecord settings;
    FakeTimer timer;
    FakeWindowMaker windows;
    DisplayPicture picture;
    platform::RecordingNotice notice;
    RefusingMemory memory;
    PreviewLoop loop{timer, windows, picture, settings, notice, memory};
};

}  // namespace korvane::preview
