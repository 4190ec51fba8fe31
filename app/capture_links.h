// What the still path needs of the main window's other parts: the preview loop's start, stop and
// capture frame buffer, and the camera sequences of the camera module and the exposure controls.
#pragma once

#include <functional>
#include <utility>

#include "capture/capture_sequence.h"
#include "control/camera_module.h"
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

// Restore_LiveStream is the camera module's. The flash colour program and the manual-iris flag
// belong to the exposure controls, which hand them over with setExposure.
class CameraStepsForCapture final : public capture::CaptureCameraSteps {
  public:
    explicit CameraStepsForCapture(control::CameraModule& module) : module_(module) {}
    void setExposure(std::function<void()> setFlashColor, std::function<void()> clearIrisManual) {
        setFlashColor_ = std::move(setFlashColor);
        clearIrisManual_ = std::move(clearIrisManual);
    }
    void Set_FlashColor() override {
        if (setFlashColor_) {
            setFlashColor_();
        }
    }
    void Restore_LiveStream() override { module_.Restore_LiveStream(); }
    void clearIrisManual() override {
        if (clearIrisManual_) {
            clearIrisManual_();
        }
    }

  private:
    control::CameraModule& module_;
    std::function<void()> setFlashColor_;
    std::function<void()> clearIrisManual_;
};

}  // namespace korvane::app
