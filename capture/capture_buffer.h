// The capture frame buffer and the checked read of one full frame into it.
#pragma once

#include <cstdint>

#include "camera/camera_link.h"
#include "capture/still_processing.h"
#include "preview/frame_buffer.h"
#include "preview/preview_loop.h"

namespace korvane::platform {
class Notice;
}
namespace korvane::settings {
struct SettingsRecord;
}

namespace korvane::capture {

// The frame buffer a capture reads its still into: its header comes from the DPI settings, its
// pixels from the frame memory, and every read goes through the camera link it was given. The
// preview loop's first tick makes it (CreateCaptureBuffer).
//
// A buffer that could not be made is never written through: ReadCaptureFrame tries again to make
// it and, failing, reads nothing and returns 1. The operator is told once.
class CaptureBuffer final : public preview::CaptureBufferMaker {
  public:
    CaptureBuffer(const settings::SettingsRecord& settings, platform::Notice& notice,
                  preview::FrameMemory& memory = preview::heapFrameMemory(),
                  camera::CameraLink& link = camera::processLink());

    // Fills m_CaptureBitmapInfo from the DPI settings and makes the buffer (once). Returns 1 (see
    // bits() for whether the buffer exists).
    int CreateCaptureBuffer() override;
    // Reads one frame into the buffer; the camera link's result (1 as well when the buffer does
    // not exist).
    int ReadCaptureFrame();
    // The header and pixels as the still processing takes them.
    CaptureFrame captureFrame();

    const preview::BitmapInfoHeader& bitmapInfo() const { return m_CaptureBitmapInfo; }
    const preview::FrameBuffer& buffer() const { return m_CaptureBitmap; }
    // The buffer's pixels (m_CaptureBits), nullptr while it does not exist.
    std::uint8_t* bits() { return m_CaptureBitmap.bits(); }

    static constexpr const char* kCaptureBufferFailedText =
        "There is not enough memory for the capture picture. Captures cannot be taken until "
        "memory is available.";
    static constexpr const char* kNoticeCaption = "Korvane";

  private:
    bool ensureBuffer();

    const settings::SettingsRecord& settings_;
    platform::Notice& notice_;
    preview::FrameMemory& memory_;
    camera::CameraLink& link_;

    preview::BitmapInfoHeader m_CaptureBitmapInfo;
    preview::FrameBuffer m_CaptureBitmap;
    bool failureTold_ = false;
};

}  // namespace korvane::capture
