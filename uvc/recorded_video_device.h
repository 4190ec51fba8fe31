// The recorded form of the V4L2 seam: a camera written to a JSON file (card, formats, controls,
// a few frames) served without hardware, and the writing of such a file from any device.
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "uvc/json_io.h"
#include "uvc/video_device.h"

namespace korvane::uvc {

// Controls keep their values within their ranges (a write is clamped and rounded to the step, as
// the kernel's UVC driver does, and the value applied is given back); a control its automatic
// mode rules (the exposure time while the exposure is automatic, the colour temperature and
// balances while the white balance is, the focus while autofocus is on) refuses writes, as the
// driver does; writes of write-only controls are taken and not kept; frames loop in their
// recorded order, those flagged "error" (as the driver flags a damaged frame) skipped.
class RecordedVideoDevice final : public VideoDevice {
  public:
    // Reads a recording; on failure returns nothing with the reason in `error`.
    static std::unique_ptr<RecordedVideoDevice> load(const std::string& path, std::string& error);
    static std::unique_ptr<RecordedVideoDevice> fromJson(const Json& recording, std::string& error);

    std::string card() const override { return card_; }
    std::vector<FormatInfo> formats() const override { return formats_; }
    std::vector<ControlInfo> controls() const override { return controls_; }
    bool getControl(std::uint32_t id, std::int32_t& value) override;
    bool setControl(std::uint32_t id, std::int32_t value) override;
    bool setControls(std::span<ControlValue> values) override;
    bool startStream(std::uint32_t fourcc, int width, int height) override;
    bool readFrame(Frame& frame) override;
    void stopStream() override { streaming_ = false; }
    const std::string& lastError() const override { return error_; }
    bool present() const override { return plugged_; }

    const std::vector<Frame>& frames() const { return frames_; }
    // Unplugs the recorded camera (every request then fails) or plugs it back; safe from a
    // signal handler or another thread.
    void setPlugged(bool plugged) { plugged_ = plugged; }

  private:
    RecordedVideoDevice() = default;
    const ControlInfo* control(std::uint32_t id) const;
    bool inactive(std::uint32_t id) const;

    std::string card_;
    std::vector<FormatInfo> formats_;
    std::vector<ControlInfo> controls_;
    std::map<std::uint32_t, std::int32_t> values_;
    std::vector<Frame> frames_;
    std::vector<bool> flagged_;
    std::size_t next_ = 0;
    bool streaming_ = false;
    std::atomic<bool> plugged_{true};
    std::string error_;
};

// What a device is, as a recording: its card, formats, controls with their present values and
// up to `frameCount` frames of the stream at 640 x 480 (or its first size) when it can stream.
Json recordDevice(VideoDevice& device, int frameCount, std::string& error);

// A frame for a recording, as the file holds it.
Json frameJson(const Frame& frame);

}  // namespace korvane::uvc
