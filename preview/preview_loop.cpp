// The preview loop: timer 1's tick (a frame decoded straight into the live picture), start, stop.
#include "preview/preview_loop.h"

#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

namespace korvane::preview {

PreviewLoop::PreviewLoop(PreviewTimer& timer, DisplayWindowMaker& windows, DisplayPicture& picture,
                         const settings::SettingsRecord& settings, platform::Notice& notice,
                         FrameMemory& memory, camera::CameraLink& link)
    : timer_(timer),
      windows_(windows),
      picture_(picture),
      settings_(settings),
      notice_(notice),
      memory_(memory),
      link_(link) {}

void PreviewLoop::ScheduleFirstTick() {
    m_FirstTick = 1;
    timer_.start(kFirstTickMs);
}

int PreviewLoop::StartPreview() {
    link_.setProperty(camera::kPropStreaming, 1, 4);
    timer_.start(kTickMs);
    m_PreviewOn = 1;
    return 1;
}

int PreviewLoop::StopPreview() {
    timer_.stop();
    m_PreviewOn = 0;
    link_.setProperty(camera::kPropStreaming, 0, 4);
    return 1;
}

bool PreviewLoop::ensureDisplayBuffer() {
    if (picture_.m_Picture.valid()) {
        return true;
    }
    if (picture_.CreateFrameBuffer(memory_) == 1) {
        return true;
    }
    if (!displayFailureTold_) {
        displayFailureTold_ = true;
        notice_.messageBox(kDisplayBufferFailedText, kNoticeCaption);
    }
    return false;
}

CropRect PreviewLoop::cropRect() const {
    return {settings_.m_CropLeft, settings_.m_CropTop, settings_.m_CropWidth,
            settings_.m_CropHeight};
}

settings::Orientation PreviewLoop::orientation() const {
    return settings_.m_RotationAngle;
}

std::string_view PreviewLoop::notice() const {
    return recovery_ != nullptr && recovery_->cameraAway() ? kCameraAwayText : std::string_view{};
}

void PreviewLoop::PreviewTick() {
    // Stopped for the tick's own work and started again at its end, so ticks never queue up and
    // the blocking frame read paces the loop.
    timer_.stop();
    if (m_FirstTick == 1) {
        m_DisplayWindow = windows_.createDisplayWindow(
            {DisplayWindowSize(settings_.m_RotationAngle), picture_, *this});
        ensureDisplayBuffer();
        if (captureMaker_ != nullptr) {
            captureMaker_->CreateCaptureBuffer();
        }
        m_FirstTick = 0;
        timer_.start(kTickMs);
        return;
    }
    // A failed read leaves the previous picture in the buffer; without a buffer nothing is read.
    if (ensureDisplayBuffer()) {
        const int result = picture_.readFrame(link_, settings_.m_RotationAngle);
        if (recovery_ != nullptr) {
            recovery_->frameRead(result == camera::kDone);
        }
    }
    if (recovery_ != nullptr) {
        recovery_->poll();
    }
    m_PreviewOn = 1;
    if (m_DisplayWindow != nullptr) {
        m_DisplayWindow->invalidate();
    }
    timer_.start(kTickMs);
}

}  // namespace korvane::preview
