// What the still path needs of the main window's other parts: the preview loop's start, stop and
// capture frame buffer, and the camera sequences of the camera module and the exposure controls.
#pragma once

#include "capture/capture_sequence.h"
#include "control/camera_module.h"
#include "control/exposure_control.h"
#include "preview/preview_loop.h"

namespace korvane::app {

class PreviewForCapture final : public capture::CapturePreview {
  public:
    explicit PreviewForCapture(preview::PreviewLoop& loop) : loop_(loop) {}
    int StartPreview() override { return loop_.StartPreview(); }
    int StopPreview() override { return loop_.StopPreview(); }
    int ReadCaptureFrame() override { return loop_.ReadCaptureFrame(); }
    capture::CaptureFrame captureFrame() override {
        const preview::BitmapInfoHeader& h = loop_.captureBitmapInfo();
        return {{h.width, h.height, h.bitCount, h.xPelsPerMeter, h.yPelsPerMeter},
                loop_.captureBits(),
                loop_.captureBuffer().byteCount()};
    }

  private:
    preview::PreviewLoop& loop_;
};

// The flash colour program is the exposure controls', the return to live video the camera
// module's.
class CameraStepsForCapture final : public capture::CaptureCameraSteps {
  public:
    CameraStepsForCapture(control::CameraModule& module, control::ExposureControl& exposure)
        : module_(module), exposure_(exposure) {}
    void Set_FlashColor() override { exposure_.Set_FlashColor(); }
    void Restore_LiveStream() override { module_.Restore_LiveStream(); }

  private:
    control::CameraModule& module_;
    control::ExposureControl& exposure_;
};

}  // namespace korvane::app
