// The preview loop and the seams it uses.
#pragma once

#include <cstdint>
#include <string_view>

#include "camera/camera_link.h"
#include "preview/camera_recovery.h"
#include "preview/display_picture.h"
#include "preview/frame_buffer.h"

namespace korvane::platform {
class Notice;
}
namespace korvane::settings {
struct SettingsRecord;
}

namespace korvane::preview {

// Timer 1 of the main window, the only timer of the station.
inline constexpr unsigned kFirstTickMs = 20;  // the set-up tick after start-up
inline constexpr unsigned kTickMs = 25;       // every tick after it

class PreviewTimer {
  public:
    virtual ~PreviewTimer() = default;
    // (Re)starts the timer: a tick every `periodMs` milliseconds until stop().
    virtual void start(unsigned periodMs) = 0;
    virtual void stop() = 0;
};

// What the display window reads from the main window when it paints.
class DisplaySource {
  public:
    virtual ~DisplaySource() = default;
    virtual bool previewOn() const = 0;     // m_PreviewOn
    virtual CropRect cropRect() const = 0;  // m_CropLeft, m_CropTop, m_CropWidth, m_CropHeight
    virtual settings::Orientation orientation() const = 0;  // m_RotationAngle
    // A notice shown in place of the picture (the camera has gone); empty: the picture.
    virtual std::string_view notice() const { return {}; }
};

// The display window as the preview loop uses it.
class DisplayWindow {
  public:
    virtual ~DisplayWindow() = default;
    // Asks for a repaint of the whole window (with erasing, which draws nothing).
    virtual void invalidate() = 0;
};

struct DisplayWindowRequest {
    geometry::Size size;          // at (0, 0) of the main window's client area
    DisplayPicture& picture;      // what it paints
    const DisplaySource& source;  // whether and which part it paints
};

// Makes the display window (child id 76, "ChildPreviewWindow") in the main window.
class DisplayWindowMaker {
  public:
    virtual ~DisplayWindowMaker() = default;
    // The new window, owned by the main window; nullptr when it could not be made.
    virtual DisplayWindow* createDisplayWindow(const DisplayWindowRequest& request) = 0;
};

// What the first tick makes after the display window and its buffer: the capture frame buffer,
// which the still path owns.
class CaptureBufferMaker {
  public:
    virtual ~CaptureBufferMaker() = default;
    virtual int CreateCaptureBuffer() = 0;
};

// The live preview: timer 1's tick reads one frame from the camera link it was given straight
// into the display's live picture (decoded and turned into the 32-bit form the display paints)
// and asks the display window to repaint; the first tick instead
// makes the display window and its frame buffer, then has the capture frame buffer made. Also the
// start and stop around a capture.
//
// A display buffer that could not be made is never written through: the tick skips the read and
// tries to make it again. The operator is told once.
class PreviewLoop : public DisplaySource {
  public:
    PreviewLoop(PreviewTimer& timer, DisplayWindowMaker& windows, DisplayPicture& picture,
                const settings::SettingsRecord& settings, platform::Notice& notice,
                FrameMemory& memory = heapFrameMemory(),
                camera::CameraLink& link = camera::processLink());

    // The last step of the main window's start-up: m_FirstTick := 1 and timer 1 at 20 ms.
    void ScheduleFirstTick();

    // Streaming on, timer 1 at 25 ms, m_PreviewOn := 1. Returns 1.
    int StartPreview();
    // Timer 1 stopped, m_PreviewOn := 0, streaming off. Returns 1.
    int StopPreview();
    // Timer 1's tick.
    void PreviewTick();
    // Each tick reports its read to `recovery` and lets it bring a vanished camera back; while
    // the camera is away the display window shows kCameraAwayText. nullptr: no recovery.
    void setRecovery(CameraRecovery* recovery) { recovery_ = recovery; }
    // The first tick has `maker` make the capture frame buffer. nullptr: no capture buffer.
    void setCaptureBufferMaker(CaptureBufferMaker* maker) { captureMaker_ = maker; }

    bool previewOn() const override { return m_PreviewOn != 0; }
    CropRect cropRect() const override;
    settings::Orientation orientation() const override;
    std::string_view notice() const override;

    bool firstTickPending() const { return m_FirstTick != 0; }
    DisplayWindow* displayWindow() const { return m_DisplayWindow; }
    // Forgets the display window (the main window's start-up clears m_DisplayWindow).
    void clearDisplayWindow() { m_DisplayWindow = nullptr; }

    // Text of the notice about a display buffer that could not be made.
    static constexpr const char* kDisplayBufferFailedText =
        "There is not enough memory for the live picture. The preview stays blank until memory "
        "is available.";
    static constexpr const char* kNoticeCaption = "Korvane";
    // Shown in the display window while the camera is away.
    static constexpr const char* kCameraAwayText =
        "No picture from the camera \u2014 reconnecting\u2026";

  private:
    bool ensureDisplayBuffer();

    PreviewTimer& timer_;
    DisplayWindowMaker& windows_;
    DisplayPicture& picture_;
    const settings::SettingsRecord& settings_;
    platform::Notice& notice_;
    FrameMemory& memory_;
    camera::CameraLink& link_;  // streaming on and off, and every frame read

    int m_FirstTick = 1;
    int m_PreviewOn = 0;
    DisplayWindow* m_DisplayWindow = nullptr;
    bool displayFailureTold_ = false;
    CameraRecovery* recovery_ = nullptr;
    CaptureBufferMaker* captureMaker_ = nullptr;
};

}  // namespace korvane::preview
