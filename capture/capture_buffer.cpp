// The capture frame buffer: made from the DPI settings, read into through the camera link.
#include "capture/capture_buffer.h"

#include "camera/camera_properties.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

namespace korvane::capture {

CaptureBuffer::CaptureBuffer(const settings::SettingsRecord& settings, platform::Notice& notice,
                             preview::FrameMemory& memory, camera::CameraLink& link)
    : settings_(settings), notice_(notice), memory_(memory), link_(link) {}

// Rebuilds the header from the current DPI settings on each call, but a bitmap that is already
// valid is kept. The result is 1 even when allocation fails; ReadCaptureFrame then tries again.
int CaptureBuffer::CreateCaptureBuffer() {
    m_CaptureBitmapInfo =
        preview::CaptureFrameHeader(settings_.m_HorizontalDpi, settings_.m_VerticalDpi);
    ensureBuffer();
    return 1;
}

int CaptureBuffer::ReadCaptureFrame() {
    // Without a buffer the link is never called.
    if (!ensureBuffer()) {
        return 1;
    }
    int length = 0;
    return link_.readFrame(m_CaptureBitmap.bits(), static_cast<unsigned>(camera::kLiveFrameBytes),
                           &length);
}

// Does not create the buffer itself, so call it after a successful read.
CaptureFrame CaptureBuffer::captureFrame() {
    const preview::BitmapInfoHeader& h = m_CaptureBitmapInfo;
    return {{h.width, h.height, h.bitCount, h.xPelsPerMeter, h.yPelsPerMeter},
            m_CaptureBitmap.bits(),
            m_CaptureBitmap.byteCount()};
}

bool CaptureBuffer::ensureBuffer() {
    if (m_CaptureBitmap.valid()) {
        return true;
    }
    // Width 0 means no header has been made yet, which lets ReadCaptureFrame work without an
    // earlier CreateCaptureBuffer.
    if (m_CaptureBitmapInfo.width == 0) {
        m_CaptureBitmapInfo =
            preview::CaptureFrameHeader(settings_.m_HorizontalDpi, settings_.m_VerticalDpi);
    }
    if (m_CaptureBitmap.create(m_CaptureBitmapInfo, memory_)) {
        return true;
    }
    // Allocation is retried on every call, so the flag limits the message box to the first
    // failure.
    if (!failureTold_) {
        failureTold_ = true;
        notice_.messageBox(kCaptureBufferFailedText, kNoticeCaption);
    }
    return false;
}

}  // namespace korvane::capture
