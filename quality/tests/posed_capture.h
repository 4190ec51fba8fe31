// A still taken through the station's real capture path from the simulated camera with a posed
// subject: the camera link, the preview loop, the camera module, the processing and the review.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/tests/link_fixture.h"
#include "capture/capture_buffer.h"
#include "capture/capture_links.h"
#include "capture/capture_sequence.h"
#include "capture/still_output.h"
#include "capture/still_processing.h"
#include "capture/tests/capture_fakes.h"
#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/exposure_control.h"
#include "control/station_state.h"
#include "control/tests/input_fixture.h"
#include "platform/host_link.h"
#include "platform/notice.h"
#include "preview/preview_loop.h"
#include "preview/tests/preview_fakes.h"
#include "quality/portrait_quality.h"
#include "settings/settings_store.h"
#include "sim/camera_head.h"
#include "sim/scene_pose.h"
#include "testsupport/temp_dir.h"

namespace korvane::quality::testing {

// Where the head points and how far it zooms for a passport crop of 364 × 468 (35 × 45): the
// eyes about 55 % of the height above the bottom, chin to crown about three quarters of it.
struct HeadPlace {
    // Pan and tilt are signed steps that take() packs into 16-bit words, so both must fit −32768
    // to 32767. Zoom is sent unsigned and must lie within 0 to 65535.
    int pan = 0;
    int tilt = 66;
    int zoom = 5000;
};

// Members are wired together in their default initialisers, so the declaration order is the
// building order: a part must stand below the ones it is given. Destruction runs the other way, so
// sequence goes before output, and both go before the settings, notices and processor they were
// built from.
class PosedCapture : public korvane::testing::LinkFixture {
  protected:
    // The capture sequence needs a set of window controls to drive. There is no window here, so
    // each call does nothing.
    class Controls final : public capture::CaptureControls {
      public:
        void takeFromControls() override {}
        void setEnabled(int, bool) override {}
        void setVisible(int, bool) override {}
        void moveTo(int, int, int) override {}
        void setGeometry(int, int, int, int, int) override {}
        void setText(int, const std::string&) override {}
        void setSliderPosition(int, int) override {}
        void setFocus(int) override {}
        void redrawNow() override {}
    };
    // Answers a request for a file name with none, so a capture cannot stop to wait for a person.
    class NoNames final : public capture::FileNameAsker {
      public:
        std::optional<std::string> askFileName(int, const std::string&) override {
            return std::nullopt;
        }
    };

    void SetUp() override { LinkFixture::SetUp(); }
    void TearDown() override {
        LinkFixture::TearDown();
        // The device holds a raw pointer to posed, which this class owns and which is destroyed
        // before the inherited members. Detaching it here keeps the device from reaching a dead
        // module. The test for null covers a fixture that has no device, as when take() was not
        // called.
        if (device) {
            device->setControlModule(nullptr);
        }
    }

    // Powers the camera on with the subject posed, points the head, streams live video as the
    // station does, captures one still with "Preview Capture" on and leaves it under review.
    const capture::StillImage& take(const sim::Pose& pose, const HeadPlace& place = {}) {
        // The order matters: the head is built from the device's config and faults, the posed
        // module from the head, and the module is attached before the camera is opened.
        makeCamera(sim::Config{});
        head = std::make_unique<sim::CameraHead>(clock, device->config(), device->faults());
        posed = std::make_unique<sim::PosedModule>(*head, pose);
        device->setControlModule(posed.get());
        openCamera();
        clock.advance(std::chrono::milliseconds(100));
        // Going through int16_t keeps a negative step as its two's complement bits: a pan of −10
        // travels as 65526 (0xFFF6), and the default tilt of 66 as 66.
        std::uint16_t a = static_cast<std::uint16_t>(static_cast<std::int16_t>(place.pan));
        std::uint16_t b = static_cast<std::uint16_t>(static_cast<std::int16_t>(place.tilt));
        head->command(160, a, b);
        a = static_cast<std::uint16_t>(place.zoom);
        // Only a is set afresh for the zoom; b goes along with whatever the pan and tilt command
        // left in it.
        head->command(157, a, b);
        clock.advance(std::chrono::seconds(5));

        dir = tmp.path();
        // The paths given here and to StillOutput below all start from the temporary directory.
        // m_Path alone ends in a slash.
        settings.m_Path = dir + "/";
        settings.m_JpgFileName = dir + "/Korvane.JPG";
        settings.m_CaptureType = capture::kCaptureJpeg;
        settings.m_SaveFileType = 0;
        settings.m_PreviewCapture = 1;
        settings.m_FlashCapture = 0;
        settings.m_LiveCapture = 1;
        settings.m_RotationAngle = settings::Orientation::upright();
        settings.m_CropWidth = 364;
        settings.m_CropHeight = 468;
        module.Setup_Stream();
        // The loop gets its buffer maker before the first tick. The ticks are made by hand: one
        // before StartPreview and one half a second later on the clock, so the preview has already
        // run when the capture begins.
        loop.setCaptureBufferMaker(&buffer);
        loop.ScheduleFirstTick();
        loop.PreviewTick();
        loop.StartPreview();
        clock.advance(std::chrono::milliseconds(500));
        loop.PreviewTick();
        // Output and sequence are made here, not with the other members, because their paths need
        // dir. The sequence is given *output, so output must be made first.
        output = std::make_unique<capture::StillOutput>(
            settings, notice, files, clipboard, names,
            settings::PlatformDefaults::forPicturesFolder(dir), dir + "/recovered");
        sequence = std::make_unique<capture::CaptureSequence>(
            capture::CaptureSequence::Parts{settings, state, channel, previewPort, steps, controls,
                                            processor, *output, host, notice, &checker});
        sequence->OnCapture();
        // The caller gets a reference tied to this fixture's processor, so it must not be kept
        // beyond the test.
        return processor.still();
    }

    // The view is made from the address of row 0 and the row step, so the still must stay alive
    // and unchanged while the view is in use.
    static ImageView viewOf(const capture::StillImage& still) {
        return ImageView{still.row(0), still.width(), still.height(), still.rowBytes()};
    }

    std::unique_ptr<sim::CameraHead> head;
    std::unique_ptr<sim::PosedModule> posed;
    testsupport::TempDir tmp{"korvane-quality"};
    std::string dir;
    // One record is handed to the module, loop, buffer, exposure control, processor, output and
    // sequence. take() fills it after the members are built but before the stream, the preview or
    // the capture starts.
    settings::SettingsRecord settings;
    control::StationState state;
    control::CameraLinkPort link;
    control::CommandChannel channel{link, clock};
    platform::RecordingNotice notice;
    control::CameraModule module{channel, notice, settings, state};
    preview::FakeTimer timer;
    preview::FakeWindowMaker windows;
    preview::DisplayPicture picture;
    preview::PreviewLoop loop{timer, windows, picture, settings, notice};
    capture::CaptureBuffer buffer{settings, notice};
    capture::PreviewForCapture previewPort{loop, buffer};
    std::vector<std::string> trace;  // what the exposure controls did to the window's controls
    control::testing::TracingDialog dialog{trace};
    control::testing::TracingView view{trace};
    control::ExposureControl exposure{channel, notice, settings, state, module, dialog, view};
    capture::CameraStepsForCapture steps{module, exposure};
    Controls controls;
    capture::testing::RecordingClipboard clipboard;
    capture::testing::FullDiskWriter files;
    NoNames names;
    platform::RecordingHostNotifier host;
    capture::StillProcessor processor{settings, clock, notice, clipboard};
    PortraitChecker checker;
    std::unique_ptr<capture::StillOutput> output;
    std::unique_ptr<capture::CaptureSequence> sequence;
};

}  // namespace korvane::quality::testing
