// The kernel form of the V4L2 seam: ioctl on /dev/videoN through the kernel's uAPI header, with
// memory-mapped streaming buffers; and the packing of the ioctl structures, kept apart so that
// it is tested without a device.
#pragma once

#include <linux/videodev2.h>

#include <atomic>
#include <string>
#include <vector>

#include "uvc/video_device.h"

namespace korvane::uvc {

namespace v4l2 {

// VIDIOC_QUERYCAP: the card name (the field need not end in a NUL) and whether the node
// captures video (the node's own capabilities when the driver gives them).
struct Capabilities {
    std::string card;
    std::string driver;
    bool capture = false;
};
Capabilities unpackCapabilities(const v4l2_capability& cap);

// VIDIOC_QUERYCTRL for the control after `id` (V4L2_CTRL_FLAG_NEXT_CTRL).
v4l2_queryctrl packNextControlQuery(std::uint32_t id);
// The control a query answered; false for a disabled control or a class heading.
bool unpackControl(const v4l2_queryctrl& query, ControlInfo& info);

v4l2_control packControl(std::uint32_t id, std::int32_t value);

// VIDIOC_S_FMT for single-planar capture of `fourcc` at the size, progressive.
v4l2_format packCaptureFormat(std::uint32_t fourcc, int width, int height);
// What the driver set: the format and size.
void unpackCaptureFormat(const v4l2_format& format, std::uint32_t& fourcc, int& width, int& height);

}  // namespace v4l2

class KernelVideoDevice final : public VideoDevice {
  public:
    // Opens the node; nullptr with the reason in `error` when it cannot or it does not capture.
    static std::unique_ptr<KernelVideoDevice> open(const std::string& path, std::string& error);
    ~KernelVideoDevice() override;

    std::string card() const override { return card_; }
    std::vector<FormatInfo> formats() const override;
    std::vector<ControlInfo> controls() const override;
    bool getControl(std::uint32_t id, std::int32_t& value) override;
    bool setControl(std::uint32_t id, std::int32_t value) override;
    bool startStream(std::uint32_t fourcc, int width, int height) override;
    bool readFrame(Frame& frame) override;
    void stopStream() override;
    const std::string& lastError() const override { return error_; }
    // The node still exists and no request found the device gone.
    bool present() const override;

  private:
    KernelVideoDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    bool fail(const char* what);

    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    int fd_ = -1;
    std::string path_;
    std::atomic<bool> gone_{false};
    std::string card_;
    std::vector<Buffer> buffers_;
    bool streaming_ = false;
    std::uint32_t streamFourcc_ = 0;
    int streamWidth_ = 0;
    int streamHeight_ = 0;
    std::string error_;
};

// The capture nodes under /dev (video0, video1, ... in number order).
std::vector<std::string> captureNodes();

}  // namespace korvane::uvc
