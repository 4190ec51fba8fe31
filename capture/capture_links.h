// What the still path needs of the station's other parts: the preview loop's start and stop, and
// the camera sequences of the camera module and the exposure controls.
#pragma once

#include "capture/capture_buffer.h"
#include "capture/capture_sequence.h"
#include "control/camera_module.h"
#include "control/exposure_control.h"
#include "preview/preview_loop.h"

namespace korvane::capture {

// The preview loop stops and restarts around a still; the frame is read into the capture buffer.
class PreviewForCapture final : public CapturePreview {
  public:
    PreviewForCapture(preview::PreviewLoop& loop, CaptureBuffer& buffer)
        : loop_(loop), buffer_(buffer) {}
    int StartPreview() override { return loop_.StartPreview(); }
    int StopPreview() override { return loop_.StopPreview(); }
    int ReadCaptureFrame() override { return buffer_.ReadCaptureFrame(); }
    CaptureFrame captureFrame() override { return buffer_.captureFrame(); }

  private:
    preview::PreviewLoop& loop_;
    CaptureBuffer& buffer_;
};

// The flash colour program is the exposure controls', the return to live video the camera
// module's.
class CameraStepsForCapture final : public CaptureCameraSteps {
  public:
    CameraStepsForCapture(control::CameraModule& module, control::ExposureControl& exposure)
        : module_(module), exposure_(exposure) {}
    void Set_FlashColor() override { exposure_.Set_FlashColor(); }
    void Restore_LiveStream() override { module_.Restore_LiveStream(); }

  private:
    control::CameraModule& module_;
    control::ExposureControl& exposure_;
};

}  // namespace korvane::capture
